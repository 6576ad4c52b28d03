// The hand-off modes that replace the launcher executable and clean up after it.
//
// Three processes take part: the running launcher downloads the new build into an update
// folder beside itself, starts it there and ends; the new build (running from the update
// folder) replaces the launcher file and starts it; the replaced launcher removes the update
// folder. Each waits for the one before it to end before it touches its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "selfupdate/layer.h"

namespace vexa {

// Runs in the new build from its update folder: checks that it runs as "VEXA-Launcher.exe"
// from an update folder beside launcherPath, waits for the old launcher (processId) to end,
// checks that the launcher file still has oldDigest, copies itself to "replacement.tmp",
// verifies the copy against newDigest, moves it over the launcher file with write-through and
// starts the replaced launcher with "--launcher-updated" (reopen) or "--clean-launcher-update".
// Every failure before the move leaves the launcher file untouched.
void ApplyLauncherUpdate(std::wstring_view launcherPath, uint32_t processId,
                         std::string_view oldDigest, std::string_view newDigest, bool reopen);

// Runs in the restarted launcher: checks that updateFolder is an update folder beside its own
// executable, waits for the new build that started it (processId) and removes the folder's known files and the folder.
void CleanLauncherUpdate(std::wstring_view updateFolder, uint32_t processId);

// The same two, with the canonical path of the running executable given instead of looked up and
// the longest wait for the earlier process (the two above wait EarlierLauncherWaitMs).
void ApplyLauncherUpdateFrom(const std::filesystem::path& self, std::wstring_view launcherPath,
                             uint32_t processId, std::string_view oldDigest, std::string_view newDigest,
                             bool reopen, uint32_t waitMs);
void CleanLauncherUpdateFrom(const std::filesystem::path& self, std::wstring_view updateFolder,
                             uint32_t processId, uint32_t waitMs);

}  // namespace vexa
