// Fuzz target for the DER signature parser (core/signature_der.h). Properties of every
// input it accepts: the input is exactly the DER of the two numbers it read (re-encoding gives
// the same bytes, so nothing but the exact DER is accepted), r and s are 32 bytes each and
// non-zero, and the re-encoded bytes read back as the same numbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/signature_der.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsZero(const uint8_t* number) {
  return std::all_of(number, number + vexa::EcdsaP256NumberBytes, [](uint8_t b) { return b == 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view der = vexa::fuzz::AsText(data, size);
  const std::optional<vexa::EcdsaSignature> signature = vexa::ParseSignatureDer(der);
  if (!signature) return 0;
  static_assert(sizeof(vexa::EcdsaSignature) == 2 * 32, "r and s are 32 bytes each");
  VEXA_CHECK(!IsZero(signature->data()) && !IsZero(signature->data() + vexa::EcdsaP256NumberBytes));
  const std::string encoded = vexa::EncodeSignatureDer(*signature);
  VEXA_CHECK(encoded == der);
  VEXA_CHECK(encoded.size() <= 72);
  VEXA_CHECK(vexa::ParseSignatureDer(encoded) == signature);
  return 0;
}
