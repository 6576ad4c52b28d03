#include "engine/synchronize.h"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/apply.h"
#include "engine/check_threads.h"
#include "core/errors.h"
#include "core/folder_checks.h"
#include "core/installed_record.h"
#include "core/path_length.h"
#include "core/progress_scale.h"
#include "core/release_list.h"
#include "core/release_signature.h"
#include "core/state_files.h"
#include "core/state_paths.h"
#include "core/volume.h"
#include "engine/folder_compare.h"
#include "engine/free_space.h"
#include "transfer/file_update.h"
#include "transfer/release_files.h"
#include "transfer/scheduler.h"
#include "game/launch.h"
#include "net/http.h"
#include "selfupdate/launcher_update.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

constexpr wchar_t ConnectingStatus[] = L"Connecting to the download server\u2026";
constexpr wchar_t ApplyingStatus[] = L"Applying the release\u2026";

void Report(const ProgressCallback& progress, const Progress& record) {
  if (progress) progress(record);
}

// A folder with something in it that is neither an installation nor one being installed (no
// required game files, no state folder) receives the release only where nothing is in the way.
void CheckFolderMayReceive(const fs::path& folder, const fs::path& stateFolder, const Release& release) {
  if (!fs::exists(folder) || fs::is_empty(folder)) return;
  if (HasRequiredGameFiles(folder) || fs::is_directory(stateFolder)) return;
  CheckNewInstallFolder(folder, release);
}

// A launcher with release keys never goes back to a release older than the installed one: the
// serial of the list must be at least that of the installation record's text (0 when absent or
// when there is no record). An equal serial is a check of the same release.
void RefuseOlderRelease(uint64_t serial, const std::optional<std::string>& record) {
  const uint64_t installed = record ? ReadReleaseSerial(ParseReleaseText(*record)) : 0;
  if (serial < installed) ThrowError("The release list is older than the installed release.");
}

}  // namespace

SyncServices ProductSyncServices() {
  SyncServices services;
  services.connect = [](std::wstring_view releaseUrl) { return std::make_unique<Http>(releaseUrl); };
  services.isGameRunning = &IsGameRunning;
  services.startSelfUpdate = [](const nlohmann::json& releaseList, HttpClient& http, const CancelFlag& cancel,
                                const ProgressCallback& progress, bool reopen) {
    return StartSelfUpdate(releaseList, http, cancel, progress, reopen);
  };
  services.releaseKeys = BuiltInReleaseKeys();
  services.checkThreads = [](const fs::path& folder) {
    return CheckThreadCount(HasSeekPenalty(folder), std::thread::hardware_concurrency());
  };
  services.freeDiskSpace = &FreeBytesForUser;
  return services;
}

UpdateResult Synchronize(std::wstring_view folder, std::wstring_view releaseUrl, const CancelFlag& cancel,
                         const ProgressCallback& progress, UpdateMode mode) {
  return SynchronizeWith(ProductSyncServices(), folder, releaseUrl, cancel, progress, mode);
}

UpdateResult SynchronizeWith(const SyncServices& services, std::wstring_view folder, std::wstring_view releaseUrl,
                             const CancelFlag& cancel, const ProgressCallback& progress, UpdateMode mode) {
  if (releaseUrl.empty()) ThrowError("No Starfold Ascend release address is configured.");

  Progress record;
  record.status = ConnectingStatus;
  Report(progress, record);

  const std::unique_ptr<HttpClient> connection = services.connect(releaseUrl);
  HttpClient& http = *connection;
  const std::string listText = http.FetchReleaseList(cancel);
  const bool signedLists = !services.releaseKeys.empty();
  if (signedLists) VerifyReleaseSignature(listText, http.FetchReleaseSignature(cancel), services.releaseKeys);
  const nlohmann::json list = ParseReleaseText(listText);
  CheckReleaseProduct(list);
  // Before a launcher update is offered the list: an older release starts nothing.
  const uint64_t serial = signedLists ? ReadReleaseSerial(list) : 0;
  if (signedLists && mode != UpdateMode::LauncherOnly) {
    RefuseOlderRelease(serial, ReadInstalledRecordText(StateFolderOf(ResolveGameFolder(folder))));
  }

  if (mode != UpdateMode::GameOnly) {
    UpdateResult launcherOnly;
    if (services.startSelfUpdate(list, http, cancel, progress, mode == UpdateMode::LauncherThenGame)) {
      launcherOnly.launcherUpdateStarted = true;
      return launcherOnly;
    }
    if (mode == UpdateMode::LauncherOnly) return launcherOnly;
  }

  const Release release = ValidateRelease(list);
  if (release.usesClientDirectory) http.AppendClientDirectory();

  const fs::path installFolder = ResolveGameFolder(folder);
  CheckFolderPathLength(installFolder.wstring(), SyncPathReach(release));
  const fs::path stateFolder = StateFolderOf(installFolder);
  EnsureNoReparsePoints(stateFolder);
  CheckFolderMayReceive(installFolder, stateFolder, release);
  if (services.isGameRunning(installFolder)) {
    ThrowError("Close Starfold Ascend before checking or updating its files.");
  }

  fs::create_directories(stateFolder);
  const UniqueHandle lock = LockInstallation(stateFolder);
  const std::optional<std::string> recordText = ReadInstalledRecordText(stateFolder);
  const std::optional<Release> previous =
      recordText ? std::optional<Release>(ParseInstalledRecord(*recordText)) : std::nullopt;
  // Again under the lock: another launcher may have applied a newer release meanwhile.
  if (signedLists) RefuseOlderRelease(serial, recordText);
  EnsureNoReparsePoints(PendingMarkerOf(stateFolder));
  const fs::path staging = StagingFolderOf(stateFolder);
  SyncStagedReleaseDigest(stateFolder, staging, FileListText(list));

  const std::vector<FileUpdate> updates = CompareFolder(installFolder, staging, release,
                                                       services.checkThreads(installFolder), cancel, record, progress);
  if (!updates.empty()) {
    CheckFreeSpace(BytesStillToFetch(updates), services.freeDiskSpace(installFolder));
    PrepareFiles(updates, ResumeFolderOf(staging), ReleaseFiles(http, ""), cancel, record, progress);
  }
  CheckCancelled(cancel);
  if (services.isGameRunning(installFolder)) ThrowError("Close Starfold Ascend, then continue the update.");

  record.status = ApplyingStatus;
  record.file = release.version;
  record.percent = ApplyingPercent;
  Report(progress, record);
  ApplyStagedRelease(installFolder, stateFolder, staging, release, previous, updates, listText);

  UpdateResult result;
  result.version = release.version;
  result.updatedFiles = updates.size();
  result.downloadedBytes = record.downloadedBytes;
  return result;
}

}  // namespace vexa
