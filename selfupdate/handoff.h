// The hand-off modes that replace the launcher executable and clean up after it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexa {

// Runs in the new build (P2): waits for the old launcher, replaces it and restarts it.
void ApplyLauncherUpdate(std::wstring_view launcherPath, uint32_t processId,
                         std::string_view oldDigest, std::string_view newDigest, bool reopen);

// Runs in the restarted launcher (P3): waits for P2 and removes the update folder.
void CleanLauncherUpdate(std::wstring_view updateFolder, uint32_t processId);

}  // namespace vexa
