// The update folder beside the launcher: its name, how it is recognised, and how it goes away.
// Platform-free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "selfupdate/layer.h"

namespace vexa {

inline constexpr wchar_t UpdateFolderPrefix[] = L".vexa-launcher-update-";

// The fixed names inside an update folder: the new build (which runs from there during the
// hand-off) and its copy that is moved over the launcher.
inline constexpr wchar_t UpdateBuildName[] = L"VEXA-Launcher.exe";
inline constexpr wchar_t ReplacementName[] = L"replacement.tmp";

// ".vexa-launcher-update-" + process id + "-" + milliseconds since system start, in decimal.
std::wstring UpdateFolderName(uint32_t processId, uint64_t millisecondsSinceStart);

// True when folder lies in the same parent folder as launcher (letter case ignored) and its
// name is the prefix (exact case) followed by one or more of "0123456789-". Both paths canonical.
bool IsLauncherUpdateFolder(const std::filesystem::path& launcher, const std::filesystem::path& folder);

// Removes the two known files and then the folder itself; never raises.
void RemoveLauncherUpdateFolder(const std::filesystem::path& folder) noexcept;

}  // namespace vexa
