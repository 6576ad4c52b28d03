// The hand-off modes that replace the launcher executable and clean up after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vexa {

// Runs in the new build (P2) from its update folder: checks that it runs as "VEXA-Launcher.exe"
// from an update folder beside launcherPath, waits for the old launcher (processId) to end,
// checks that the launcher file still has oldDigest, copies itself to "replacement.tmp",
// verifies the copy against newDigest, moves it over the launcher file with write-through and
// starts the replaced launcher with "--launcher-updated" (reopen) or "--clean-launcher-update".
// Every failure before the move leaves the launcher file untouched.
void ApplyLauncherUpdate(std::wstring_view launcherPath, uint32_t processId,
                         std::string_view oldDigest, std::string_view newDigest, bool reopen);

// Runs in the restarted launcher (P3): checks that updateFolder is an update folder beside its
// own executable, waits for P2 (processId) and removes the folder's known files and the folder.
void CleanLauncherUpdate(std::wstring_view updateFolder, uint32_t processId);

// The same two, with the canonical path of the running executable given instead of looked up.
void ApplyLauncherUpdateFrom(const std::filesystem::path& self, std::wstring_view launcherPath,
                             uint32_t processId, std::string_view oldDigest, std::string_view newDigest,
                             bool reopen);
void CleanLauncherUpdateFrom(const std::filesystem::path& self, std::wstring_view updateFolder,
                             uint32_t processId);

}  // namespace vexa
