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
#include "core/release_list.h"
#include "core/progress_scale.h"
#include "core/text.h"
#include "transfer/download.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"
#include "selfupdate/handoff_arguments.h"
#include "selfupdate/launcher_section.h"
#include "selfupdate/update_folder.h"
#include "selfupdate/update_platform.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t DownloadingLauncherStatus[] = L"Downloading the new launcher\u2026";
constexpr wchar_t RestartingLauncherStatus[] = L"Restarting the launcher\u2026";

// The records of the launcher's own download, naming the offered version.
class LauncherReports {
 public:
  LauncherReports(const ProgressCallback& callback, const LauncherOffer& offer)
      : callback_(callback), detail_(L"Launcher version " + ToWide(offer.version)), size_(offer.entry.size) {}

  // "Downloading the new launcher…" at each position of the build's download.
  DownloadProgress Downloading() const {
    if (!callback_) return {};
    return [this](uint64_t position, uint64_t) {
      Report(DownloadingLauncherStatus, LauncherDownloadBand.At(position, size_), position);
    };
  }
  // "Restarting the launcher…", the build complete.
  void Restarting() const { Report(RestartingLauncherStatus, DonePercent, size_); }

 private:
  void Report(const wchar_t* status, int32_t percent, uint64_t downloadedBytes) const {
    if (callback_) callback_(Progress{status, detail_, percent, downloadedBytes});
  }

  const ProgressCallback& callback_;
  const std::wstring detail_;
  const uint64_t size_;
};

fs::path CreateUpdateFolder(const fs::path& launcher, uint64_t milliseconds) {
  const fs::path folder = launcher.parent_path() / UpdateFolderName(CurrentProcessId(), milliseconds);
  if (const WinError error = CreateSingleFolder(folder); error != 0) {
    ThrowWindowsErrorCode("Unable to prepare the launcher update. Use a folder where you can save files", error);
  }
  return folder;
}

// Downloads and verifies the new build into the update folder and returns its path.
fs::path DownloadBuild(const fs::path& folder, const Entry& entry, const ReleaseFiles& files,
                       const TransferContext& transfer) {
  const fs::path build = folder / UpdateBuildName;
  EnsureNoReparsePoints(build);
  transfer.Report(0, 0);
  PrepareFile(build, entry, files, transfer);
  // A pause during the download still cancels the hand-off, even with the file complete.
  transfer.CheckCancelled();
  return build;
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
    const LauncherReports reports(progress, *offer);
    // The launcher build is listed at the release's base path, never in its client folder.
    const fs::path build = DownloadBuild(folder, offer->entry, ReleaseFiles(http, "", ReadContentNames(releaseList)),
                                         TransferContext{cancel, nullptr, buffer, reports.Downloading()});
    reports.Restarting();
    StartProcess(build,
                 ApplyUpdateArguments(launcher, CurrentProcessId(), launcherDigest, offer->entry.sha256, reopen));
    // The returned handle closes here: the new build runs on its own.
  } catch (...) {
    RemoveLauncherUpdateFolder(folder);
    throw;
  }
  return true;
}

}  // namespace vexa
