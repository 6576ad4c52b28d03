// Starting the game from an installation folder, with the checks that must pass first.
#include "game/launch.h"

#include <filesystem>

#include "core/errors.h"
#include "core/folder_checks.h"
#include "core/path_length.h"
#include "core/path_rules.h"
#include "core/process.h"
#include "core/state_files.h"
#include "core/state_paths.h"
#include "core/text.h"

namespace vexa {

UniqueHandle LaunchGame(std::wstring_view folderText, bool singlePlayer) {
  namespace fs = std::filesystem;
  const fs::path folder = ResolveGameFolder(folderText);
  // Before the first path inside the folder: beyond MAX_PATH even the game files cannot be looked for.
  CheckFolderPathLength(folder.wstring(), PlayPathReach());
  const fs::path stateFolder = StateFolderOf(folder);
  EnsureNoReparsePoints(stateFolder);
  if (!HasRequiredGameFiles(folder)) ThrowError("Select the folder containing the Starfold Ascend client.");

  fs::create_directories(stateFolder);
  // Held until the game exists, so no update can begin between the checks and the start.
  const UniqueHandle lock = LockInstallation(stateFolder);

  const fs::path pending = PendingMarkerOf(stateFolder);
  EnsureNoReparsePoints(pending);
  if (fs::exists(pending)) {
    ThrowError("Finish updating the game before starting Starfold Ascend.");
  }
  if (IsGameRunning(folder)) ThrowError("Starfold Ascend is already running from this folder.");

  const fs::path exe = folder / ToWide(singlePlayer ? SinglePlayerExecutable : GameExecutable);
  EnsureNoReparsePoints(exe);
  return StartProcess(exe, {L"-fromvexalauncher"});
}

}  // namespace vexa
