#include "selfupdate/launcher_section.h"

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/errors.h"
#include "selfupdate/launcher_version.h"

namespace vexa {
std::optional<LauncherOffer> ReadNewerLauncher(const nlohmann::json& releaseList,
                                               std::string_view runningVersion) {
  if (!releaseList.is_object() || !releaseList.contains("launcher")) {
    ThrowError(MissingLauncherSectionMessage);
  }
  const nlohmann::json& section = releaseList.at("launcher");
  std::string listedVersion = section.at("version").get<std::string>();
  const auto running = ParseLauncherVersion(runningVersion);
  const auto listed = ParseLauncherVersion(listedVersion);
  // Arrays compare part by part: the launcher never moves to an equal or older version.
  if (!(listed > running)) return std::nullopt;

  // The type is checked before anything is converted: a size such as 1e30 is a JSON number that
  // no 64-bit integer holds.
  const std::optional<uint64_t> size = ReadSize(section.at("size"));
  std::string digest = section.at("sha256").get<std::string>();
  if (!size || *size < 1 || *size > MaxLauncherSize || !IsDigestText(digest)) {
    ThrowError(InvalidLauncherDownloadMessage);
  }
  return LauncherOffer{std::move(listedVersion), Entry{LauncherFileName, *size, std::move(digest)}};
}

}  // namespace vexa
