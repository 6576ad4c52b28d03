#include "selfupdate/launcher_section.h"

#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "selfupdate/launcher_update.h"

namespace vexa {
namespace {

bool IsLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<LauncherOffer> ReadNewerLauncher(const nlohmann::json& releaseList,
                                               std::string_view runningVersion) {
  if (!releaseList.is_object() || !releaseList.contains("launcher")) {
    ThrowError("The download server is missing the launcher release information.");
  }
  const nlohmann::json& section = releaseList.at("launcher");
  std::string listedVersion = section.at("version").get<std::string>();
  const auto running = ParseLauncherVersion(runningVersion);
  const auto listed = ParseLauncherVersion(listedVersion);
  // Arrays compare part by part: the launcher never moves to an equal or older version.
  if (!(listed > running)) return std::nullopt;

  const nlohmann::json& size = section.at("size");
  const uint64_t sizeValue = size.get<uint64_t>();
  std::string digest = section.at("sha256").get<std::string>();
  if (!size.is_number_unsigned() || sizeValue < 1 || sizeValue > MaxLauncherSize || !IsLowerHexDigest(digest)) {
    ThrowError("The launcher download information is invalid.");
  }
  return LauncherOffer{std::move(listedVersion), Entry{LauncherFileName, sizeValue, std::move(digest)}};
}

}  // namespace vexa
