/*
 * Resolves the folder, looks for the pending marker belonging to its state folder and only then
 * checks the game files, turning standard exceptions into a problem text.
 */
#include "ui/install_state.h"

#include <exception>

#include "core/errors.h"
#include "core/folder_checks.h"
#include "core/state_paths.h"

namespace vexa {

InstallationCheck CheckInstallation(const std::filesystem::path& folder) {
  try {
    const std::filesystem::path resolved = ResolveGameFolder(folder.wstring());
    const std::filesystem::path marker = PendingMarkerOf(StateFolderOf(resolved));
    EnsureNoReparsePoints(marker);
    // An unfinished update is not ready, yet problem stays empty because the check itself ran.
    if (std::filesystem::exists(marker)) return {};
    return {HasRequiredGameFiles(resolved), {}};
  } catch (const std::exception& error) {
    return {false, DescribeError(error)};
  }
}

bool IsInstallationReady(const std::filesystem::path& folder) { return CheckInstallation(folder).ready; }

}  // namespace vexa
