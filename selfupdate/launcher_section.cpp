/*
 * Judges the release list's launcher section and yields an offer, a refusal or neither.
 * CheckLauncherSection returns broken rules as values, and ReadNewerLauncher turns such a refusal
 * into an error with the rule's message. The version decides first, so faulty download details
 * matter only for a newer build.
 */
#include "selfupdate/launcher_section.h"

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/errors.h"
#include "selfupdate/launcher_version.h"

namespace vexa {
namespace {

// Replaces invalid UTF-8, because the strict default would throw while a refusal is being built.
std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const char* LauncherRuleMessage(LauncherRule rule) {
  switch (rule) {
    case LauncherRule::MissingSection:
      return MissingLauncherSectionMessage;
    case LauncherRule::Version:
      return InvalidLauncherVersionMessage;
    case LauncherRule::Download:
      return InvalidLauncherDownloadMessage;
  }
  return "";  // not reached: every rule has its case above
}

LauncherCheck CheckLauncherSection(const nlohmann::json& releaseList, std::string_view runningVersion) {
  if (!releaseList.is_object() || !releaseList.contains("launcher")) {
    return {std::nullopt, LauncherRefusal{LauncherRule::MissingSection, {}, {}, {}}};
  }
  const nlohmann::json& section = releaseList.at("launcher");
  const nlohmann::json& versionValue = section.at("version");
  std::string listedVersion = versionValue.get<std::string>();
  // Read before the listed version is judged, so a bad running version raises an error even when
  // the listed one is bad too.
  const auto running = ParseLauncherVersion(runningVersion);
  // Parts compare as numbers: a listed 1.10.0 is newer than a running 1.9.9, which a text
  // comparison would reverse.
  const std::optional<LauncherVersionParts> listed = ReadLauncherVersion(listedVersion);
  if (!listed) return {std::nullopt, LauncherRefusal{LauncherRule::Version, JsonText(versionValue), {}, {}}};
  // Arrays compare part by part: the launcher never moves to an equal or older version.
  if (!(*listed > running)) return {};

  // The type is checked before anything is converted: a size such as 1e30 is a JSON number that
  // no 64-bit integer holds.
  const nlohmann::json& sizeValue = section.at("size");
  const std::optional<uint64_t> size = ReadSize(sizeValue);
  const nlohmann::json& digestValue = section.at("sha256");
  std::string digest = digestValue.get<std::string>();
  // The empty case must be tested first, as the other two read the value. 0 and 134217729 are
  // refused, 1 and 134217728 pass.
  const bool badSize = !size || *size < 1 || *size > MaxLauncherSize;
  const bool badDigest = !IsDigestText(digest);
  // Both values are judged before returning, so one refusal can report both.
  if (badSize || badDigest) {
    return {std::nullopt, LauncherRefusal{LauncherRule::Download, {}, badSize ? JsonText(sizeValue) : std::string(),
                                          badDigest ? JsonText(digestValue) : std::string()}};
  }
  return {LauncherOffer{std::move(listedVersion), Entry{LauncherFileName, *size, std::move(digest)}}, std::nullopt};
}

std::optional<LauncherOffer> ReadNewerLauncher(const nlohmann::json& releaseList,
                                               std::string_view runningVersion) {
  LauncherCheck check = CheckLauncherSection(releaseList, runningVersion);
  if (check.refusal) ThrowError(LauncherRuleMessage(check.refusal->rule));
  // A member is not moved implicitly on return; without std::move the offer would be copied.
  return std::move(check.offer);
}

}  // namespace vexa
