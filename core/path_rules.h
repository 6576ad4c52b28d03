// Byte-level rules for release paths. Pure functions; no platform calls.
#pragma once

#include <array>
#include <string_view>

namespace vexa {

struct Release;

// The ten files that make a folder an installation, in checking order (lower case).
inline constexpr std::array<std::string_view, 10> RequiredGameFiles = {
    "starfoldascend.exe", "starfoldascend-sp.exe", "bin/launcher.dll",
    "bin/engine.dll",     "bin/client.dll",        "bin/server.dll",
    "bin/steam_api64.dll", "cfg/gameinfo.txt",     "content/version.inf",
    "content/starfoldascend_dir.vpk",
};

// Path as written in the release list (case kept).
bool IsAllowedReleasePath(std::string_view path);

// The following take a path lowered with ToLowerAscii.
bool IsServerOnlyFile(std::string_view lowerPath);
bool IsPreservedConfigFile(std::string_view lowerPath);

// Every required path is a key of the release with a non-zero size.
bool ListsRequiredGameFiles(const Release& release);

}  // namespace vexa
