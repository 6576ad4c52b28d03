// The installation record's text, as ReadInstalledRecordText hands it over after reading the file.
// Properties: only the JSON library's errors, the record's size message or the release list's
// messages; the verdict is the one a fresh release list of the same text gets; a record that
// reads holds everything a validated release promises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/installed_record.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/release_properties.h"

namespace {

// "ok", the engine message or "json" for what the call raised.
template <typename Call>
std::string Outcome(Call call) {
  try {
    call();
  } catch (const nlohmann::json::exception&) {
    return "json";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "ok";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::string_view text = fuzz::AsText(data, size);

  std::optional<Release> record;
  const std::string outcome = Outcome([&] { record = ParseInstalledRecord(text); });
  if (text.size() > MaxInstalledRecordBytes) {
    VEXA_CHECK(outcome == "The local installation record is invalid.");
    return 0;
  }
  VEXA_CHECK(outcome == "ok" || outcome == "json" || fuzz::IsReleaseMessage(outcome));
  VEXA_CHECK(outcome == Outcome([&] { ValidateRelease(ParseReleaseText(text)); }));
  if (record) fuzz::CheckRelease(*record, ParseReleaseText(text));
  return 0;
}
