// The UTF-8 to wide text conversion and back, on arbitrary bytes.
// Properties: every malformed sequence becomes U+FFFD and nothing else is lost: text that
// converts without a replacement converts back to the same bytes; the wide text holds only
// Unicode scalar values (or UTF-16 code units that pair up); converting back and forth again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::wstring wide = ToWide(bytes);
  VEXA_CHECK(wide.size() <= bytes.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const auto c = static_cast<uint32_t>(wide[i]);
    VEXA_CHECK(c <= 0x10FFFF);
    if (IsHighSurrogate(c)) {
      VEXA_CHECK(sizeof(wchar_t) == 2 && i + 1 < wide.size() && IsLowSurrogate(static_cast<uint32_t>(wide[i + 1])));
      ++i;
    } else {
      VEXA_CHECK(!IsLowSurrogate(c));
    }
  }
  const std::string back = ToUtf8(wide);
  if (wide.find(L'\uFFFD') == std::wstring::npos) VEXA_CHECK(back == bytes);
  VEXA_CHECK(ToWide(back) == wide);
  VEXA_CHECK(ToUtf8(ToWide(back)) == back);
  return 0;
}
