// The launcher section of the release list ("launcher": version, size, sha256), read in the
// order that decides the least: the version first, the download details only for a newer build.
// Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/release_list.h"
#include "selfupdate/launcher_version.h"
#include "selfupdate/layer.h"

namespace vexa {

// The largest launcher build the release list may name (128 MiB).
inline constexpr uint64_t MaxLauncherSize = 134217728;

// The launcher file is fetched from directly under the release base URL.
inline constexpr char LauncherFileName[] = "VEXA-Launcher.exe";

// The messages with which ReadNewerLauncher refuses a launcher section (a bad version text raises
// InvalidLauncherVersionMessage).
inline constexpr char MissingLauncherSectionMessage[] =
    "The download server is missing the launcher release information.";
inline constexpr char InvalidLauncherDownloadMessage[] = "The launcher download information is invalid.";

struct LauncherOffer {
  std::string version;  // as listed, for the progress text
  Entry entry;          // path "VEXA-Launcher.exe", listed size and digest
};

// What the launcher section's rules refuse.
enum class LauncherRule : uint8_t {
  MissingSection,  // no "launcher" key (or the list is not an object)
  Version,         // the listed version is not three parts of one to three digits
  Download,        // a newer build's size or digest breaks its rule
};

// A refusal, with the values concerned as compact JSON text: version for Version; for Download,
// size when the size is refused and sha256 when the digest is (each empty when it passes).
struct LauncherRefusal {
  LauncherRule rule = LauncherRule::MissingSection;
  std::string version;
  std::string size;
  std::string sha256;
  bool operator==(const LauncherRefusal&) const = default;
};

// The message the launcher shows for a refusal by this rule.
const char* LauncherRuleMessage(LauncherRule rule);

// At most one of offer and refusal; neither when the listed version is not newer.
struct LauncherCheck {
  std::optional<LauncherOffer> offer;
  std::optional<LauncherRefusal> refusal;
};

// The rules of ReadNewerLauncher as values: the same reads in the same order, the JSON library's
// errors raised as it raises them. A running version that is not a launcher version raises
// "The launcher version in the release list is invalid.".
LauncherCheck CheckLauncherSection(const nlohmann::json& releaseList, std::string_view runningVersion);

// None when the listed version is equal to or older than runningVersion (size and digest are
// then not read at all). Raises "The download server is missing the launcher release
// information." without the section, "The launcher version in the release list is invalid." for
// a bad version text, "The launcher download information is invalid." for a size outside
// 1..134,217,728 that is not stored as an unsigned integer or a digest that is not 64
// lower-case hex characters; a missing key or a value of the wrong JSON type raises the JSON
// library's own error.
std::optional<LauncherOffer> ReadNewerLauncher(const nlohmann::json& releaseList,
                                               std::string_view runningVersion);

}  // namespace vexa
