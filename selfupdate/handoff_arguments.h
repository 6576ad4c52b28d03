// The command lines with which each process of the launcher hand-off starts the next one.
// Platform-free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "selfupdate/layer.h"

namespace vexa {

// For the new build in the update folder: "--apply-launcher-update", the launcher path, the
// starting process's id, the launcher's digest as it saw it, the digest the new file must have,
// and "reopen" or "quiet".
std::vector<std::wstring> ApplyUpdateArguments(const std::filesystem::path& launcher, uint32_t processId,
                                               std::string_view oldDigest, std::string_view newDigest,
                                               bool reopen);

// For the replaced launcher: "--launcher-updated" (reopen) or "--clean-launcher-update", the
// update folder to remove and the id of the process that must end first.
std::vector<std::wstring> RestartArguments(bool reopen, const std::filesystem::path& updateFolder,
                                           uint32_t processId);

}  // namespace vexa
