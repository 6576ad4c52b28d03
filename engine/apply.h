// The apply stage: moves a verified staged release into the installation folder.
#pragma once

// ReplaceFile below is also the name of a Win32 macro (ReplaceFileW). <windows.h> is included
// first so that its include guard keeps the macro from coming back after the #undef, in every
// file that includes this header, whatever it includes after it.
#include <windows.h>
#undef ReplaceFile

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/file_update.h"
#include "engine/release_list.h"

namespace vexa {

// Moves source onto target in one step, replacing an existing target, and returns when the
// move is on the disk. Never copies. Both paths pass the link check first. Failure raises
// "Unable to replace a game or launcher file. Close the game and try again" + Windows error.
void ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Applies the staged release under the installation lock that the caller holds:
//   1. obsolete files = previous release's paths missing from the new one, preserved
//      configuration files excepted;
//   2. the pending marker, only when there is something to move or remove;
//   3. every update moved from staging into place, in list order;
//   4. obsolete regular files removed (missing ones and folders left alone);
//   5. the installation record written with releaseListText;
//   6. the pending marker removed;
//   7. the staging folder deleted.
// An interruption at any step leaves a folder that the next run completes; nothing is undone.
void ApplyStagedRelease(const std::filesystem::path& folder, const std::filesystem::path& stateFolder,
                        const std::filesystem::path& stagingFolder, const Release& release,
                        const std::optional<Release>& previous, const std::vector<FileUpdate>& updates,
                        std::string_view releaseListText);

}  // namespace vexa
