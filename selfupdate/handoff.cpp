/*
 * Carries out the two later steps of a launcher update: putting the new build in place, then
 * deleting its folder. Both steps first check that the paths belong together, then wait for the
 * earlier process, and only then change files. The first passes its own process id and folder to
 * the launcher it starts, which are the values the second needs.
 */
#include "selfupdate/handoff.h"

#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/process.h"
#include "core/state_files.h"
#include "selfupdate/earlier_launcher.h"
#include "selfupdate/handoff_arguments.h"
#include "selfupdate/launcher_update.h"
#include "selfupdate/update_folder.h"
#include "selfupdate/update_platform.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowInvalidLocation() { ThrowError("Invalid launcher update location."); }

// Digest of a whole file; nothing can pause the hand-off processes.
std::string DigestOf(const fs::path& file, std::vector<std::byte>& buffer) {
  const CancelFlag never{false};
  return HashFile(file, buffer, never, {});
}

}  // namespace

void ApplyLauncherUpdate(std::wstring_view launcherPath, uint32_t processId, std::string_view oldDigest,
                         std::string_view newDigest, bool reopen) {
  ApplyLauncherUpdateFrom(LocateLauncher(), launcherPath, processId, oldDigest, newDigest, reopen,
                          EarlierLauncherWaitMs);
}

void ApplyLauncherUpdateFrom(const fs::path& self, std::wstring_view launcherPath, uint32_t processId,
                             std::string_view oldDigest, std::string_view newDigest, bool reopen,
                             uint32_t waitMs) {
  const fs::path launcher = ResolveGameFolder(launcherPath);
  const fs::path updateFolder = self.parent_path();
  // Only a build running as "VEXA-Launcher.exe" from an update folder beside the launcher
  // replaces it; this is checked before anything is waited for.
  if (self.filename().native() != UpdateBuildName || !IsLauncherUpdateFolder(launcher, updateFolder)) {
    ThrowInvalidLocation();
  }
  // Must precede the digest check and the move, so that the earlier launcher has ended before its
  // file is judged and replaced.
  WaitForEarlierLauncher(processId, waitMs);

  // One buffer serves both digests, as they are taken one after the other.
  std::vector<std::byte> buffer(ReadBufferSize);
  if (DigestOf(launcher, buffer) != oldDigest) {
    ThrowError("The launcher file changed while the update was running. Open the launcher to check again.");
  }

  // The copy is made under its own name, so the launcher path never holds a partly written file.
  const fs::path replacement = updateFolder / ReplacementName;
  EnsureNoReparsePoints(replacement);
  if (const WinError error = CopyFileNoReplace(self, replacement); error != 0) {
    ThrowWindowsErrorCode("Unable to prepare the new launcher executable", error);
  }
  // Hashes the copy rather than the running build, so a damaged copy is caught while the old
  // launcher is still in place.
  if (DigestOf(replacement, buffer) != newDigest) {
    fs::remove(replacement);
    ThrowError("The new launcher executable failed SHA-256 verification.");
  }

  // From here the launcher is the new build; a failing start below does not bring the old one
  // back.
  ReplaceFileByMove(replacement, launcher);
  // Passes this process's own id because it runs from the folder that the restarted launcher will
  // remove.
  StartProcess(launcher, RestartArguments(reopen, updateFolder, CurrentProcessId()));
}

void CleanLauncherUpdate(std::wstring_view updateFolder, uint32_t processId) {
  CleanLauncherUpdateFrom(LocateLauncher(), updateFolder, processId, EarlierLauncherWaitMs);
}

void CleanLauncherUpdateFrom(const fs::path& self, std::wstring_view updateFolder, uint32_t processId,
                             uint32_t waitMs) {
  const fs::path folder = ResolveGameFolder(updateFolder);
  // Only an update folder beside this executable is ever removed.
  if (!IsLauncherUpdateFolder(self, folder)) ThrowInvalidLocation();
  // The process waited for runs from this folder, and Windows does not delete the file of a
  // running executable.
  WaitForEarlierLauncher(processId, waitMs);
  RemoveLauncherUpdateFolder(folder);
}

}  // namespace vexa
