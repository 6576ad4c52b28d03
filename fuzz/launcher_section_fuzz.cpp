// The launcher section of a release list and the launcher version text, on arbitrary bytes.
// Properties: the reader raises only the engine error or the JSON library's own; an offer it
// returns is newer than the running build and carries a size and digest within the rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/digest_text.h"
#include "fuzz/fuzz_support.h"
#include "selfupdate/launcher_section.h"
#include "selfupdate/launcher_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vexa::fuzz::AsText(data, size);
  try {
    (void)vexa::ParseLauncherVersion(text);
  } catch (const std::runtime_error&) {
  }

  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  try {
    const std::optional<vexa::LauncherOffer> offer = vexa::ReadNewerLauncher(document, vexa::LauncherVersion);
    if (offer) {
      VEXA_CHECK(vexa::ParseLauncherVersion(offer->version) > vexa::ParseLauncherVersion(vexa::LauncherVersion));
      VEXA_CHECK(offer->entry.size >= 1 && offer->entry.size <= vexa::MaxLauncherSize);
      VEXA_CHECK(vexa::IsDigestText(offer->entry.sha256));
    }
  } catch (const nlohmann::json::exception&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
