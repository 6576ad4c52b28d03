// The launcher section of a release list and the launcher version text, on arbitrary bytes.
// Properties: the reader raises only the engine error or the JSON library's own; an offer it
// returns is newer than the running build and carries a size and digest within the rules; the
// refusal as a value carries the message the reader raises, and the same offer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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
  std::string raised;
  try {
    const std::optional<vexa::LauncherOffer> offer = vexa::ReadNewerLauncher(document, vexa::LauncherVersion);
    if (offer) {
      VEXA_CHECK(vexa::ParseLauncherVersion(offer->version) > vexa::ParseLauncherVersion(vexa::LauncherVersion));
      VEXA_CHECK(offer->entry.size >= 1 && offer->entry.size <= vexa::MaxLauncherSize);
      VEXA_CHECK(vexa::IsDigestText(offer->entry.sha256));
      raised = "offer " + offer->version + " " + std::to_string(offer->entry.size) + " " + offer->entry.sha256;
    }
  } catch (const nlohmann::json::exception& error) {
    raised = std::string("json ") + error.what();
  } catch (const std::runtime_error& error) {
    raised = error.what();
  }

  std::string checked;
  try {
    const vexa::LauncherCheck check = vexa::CheckLauncherSection(document, vexa::LauncherVersion);
    VEXA_CHECK(!(check.offer && check.refusal));
    if (check.refusal) {
      checked = vexa::LauncherRuleMessage(check.refusal->rule);
      const bool download = check.refusal->rule == vexa::LauncherRule::Download;
      VEXA_CHECK(download == (!check.refusal->size.empty() || !check.refusal->sha256.empty()));
      VEXA_CHECK((check.refusal->rule == vexa::LauncherRule::Version) == !check.refusal->version.empty());
    } else if (check.offer) {
      checked = "offer " + check.offer->version + " " + std::to_string(check.offer->entry.size) + " " +
                check.offer->entry.sha256;
    }
  } catch (const nlohmann::json::exception& error) {
    checked = std::string("json ") + error.what();
  }
  VEXA_CHECK(checked == raised);
  return 0;
}
