// StartSelfUpdate: offer check, download into a fresh update folder, and the start of the new
// build in its hand-off mode.
#include "selfupdate/launcher_update.h"

#include <string>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/process.h"
#include "core/progress_scale.h"
#include "core/text.h"
#include "transfer/download.h"
#include "selfupdate/handoff_arguments.h"
#include "selfupdate/launcher_section.h"
#include "selfupdate/update_folder.h"
#include "selfupdate/update_platform.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t DownloadingLauncherStatus[] = L"Downloading the new launcher\u2026";
constexpr wchar_t RestartingLauncherStatus[] = L"Restarting the launcher\u2026";

void Report(const ProgressCallback& progress, const wchar_t* status, const std::wstring& file, int32_t percent,
            uint64_t downloadedBytes) {
  if (progress) progress(Progress{status, file, percent, downloadedBytes});
}

fs::path CreateUpdateFolder(const fs::path& launcher, uint64_t milliseconds) {
  const fs::path folder = launcher.parent_path() / UpdateFolderName(CurrentProcessId(), milliseconds);
  if (const WinError error = CreateSingleFolder(folder); error != 0) {
    ThrowWindowsErrorCode("Unable to prepare the launcher update. Use a folder where you can save files", error);
  }
  return folder;
}

// Downloads, verifies and starts the new build from the update folder.
void DownloadAndStart(const fs::path& folder, const fs::path& launcher, const std::string& launcherDigest,
                      const LauncherOffer& offer, std::vector<std::byte>& buffer, HttpClient& http,
                      const CancelFlag& cancel, const ProgressCallback& progress, bool reopen) {
  const fs::path build = folder / UpdateBuildName;
  EnsureNoReparsePoints(build);

  const std::wstring detail = L"Launcher version " + ToWide(offer.version);
  const uint64_t size = offer.entry.size;
  Report(progress, DownloadingLauncherStatus, detail, LauncherDownloadBand.from, 0);
  DownloadProgress adapter;
  if (progress) {
    adapter = [&](uint64_t position, uint64_t) {
      Report(progress, DownloadingLauncherStatus, detail, LauncherDownloadBand.At(position, size), position);
    };
  } else {
    adapter = [](uint64_t, uint64_t) {};
  }
  PrepareFile(build, offer.entry, buffer, http, cancel, adapter);
  // A pause during the download still cancels the hand-off, even with the file complete.
  CheckCancelled(cancel);
  Report(progress, RestartingLauncherStatus, detail, DonePercent, size);

  StartProcess(build, ApplyUpdateArguments(launcher, CurrentProcessId(), launcherDigest, offer.entry.sha256, reopen));
  // The returned handle closes here: the new build runs on its own.
}

}  // namespace

bool StartSelfUpdate(const nlohmann::json& releaseList, HttpClient& http, const CancelFlag& cancel,
                     const ProgressCallback& progress, bool reopen) {
  return StartSelfUpdate(releaseList, http, cancel, progress, reopen,
                         SelfUpdateHost{LocateLauncher, MillisecondsSinceStart});
}

bool StartSelfUpdate(const nlohmann::json& releaseList, HttpClient& http, const CancelFlag& cancel,
                     const ProgressCallback& progress, bool reopen, const SelfUpdateHost& host) {
  const std::optional<LauncherOffer> offer = ReadNewerLauncher(releaseList, LauncherVersion);
  if (!offer) return false;

  const fs::path launcher = host.locateLauncher();
  std::vector<std::byte> buffer(ReadBufferSize);
  const std::string launcherDigest = HashFile(launcher, buffer, cancel, {});
  // The running file already is the listed build, whatever version it was built as.
  if (launcherDigest == offer->entry.sha256) return false;

  const fs::path folder = CreateUpdateFolder(launcher, host.millisecondsSinceStart());
  try {
    DownloadAndStart(folder, launcher, launcherDigest, *offer, buffer, http, cancel, progress, reopen);
  } catch (...) {
    RemoveLauncherUpdateFolder(folder);
    throw;
  }
  return true;
}

}  // namespace vexa
