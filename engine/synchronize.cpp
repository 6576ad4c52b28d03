#include "engine/synchronize.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/apply.h"
#include "engine/core/constants.h"
#include "engine/core/errors.h"
#include "engine/core/folder_checks.h"
#include "engine/core/hashing.h"
#include "engine/core/path_rules.h"
#include "engine/core/release_list.h"
#include "engine/core/release_signature.h"
#include "engine/core/state_files.h"
#include "engine/core/state_paths.h"
#include "engine/core/text.h"
#include "engine/transfer/file_update.h"
#include "engine/transfer/scheduler.h"
#include "game/launch.h"
#include "net/http.h"
#include "selfupdate/launcher_update.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

constexpr wchar_t ConnectingStatus[] = L"Connecting to the download server\u2026";
constexpr wchar_t CheckingStatus[] = L"Checking game files\u2026";
constexpr wchar_t ApplyingStatus[] = L"Applying the release\u2026";

void Report(const ProgressCallback& progress, const Progress& record) {
  if (progress) progress(record);
}

// A preserved configuration file belongs to the user once it exists as a regular file.
bool HasUserCopy(const fs::path& local) {
  std::error_code error;
  const fs::file_status status = fs::status(local, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (error) throw fs::filesystem_error("status", local, error);
  return fs::is_regular_file(status);
}

// A folder with something in it that is neither an installation nor one being installed (no
// required game files, no state folder) receives the release only where nothing is in the way.
void CheckFolderMayReceive(const fs::path& folder, const fs::path& stateFolder, const Release& release) {
  if (!fs::exists(folder) || fs::is_empty(folder)) return;
  if (HasRequiredGameFiles(folder) || fs::is_directory(stateFolder)) return;
  CheckNewInstallFolder(folder, release);
}

// A launcher with release keys never goes back to a release older than the installed one: the
// serial of the list must be at least that of the installation record (0 when absent or when
// there is no record). An equal serial is a check of the same release.
void RefuseOlderRelease(uint64_t serial, const fs::path& stateFolder) {
  const std::optional<std::string> record = ReadInstalledRecordText(stateFolder);
  const uint64_t installed = record ? ReadReleaseSerial(ParseReleaseText(*record)) : 0;
  if (serial < installed) ThrowError("The release list is older than the installed release.");
}

// Compares every release file with the folder and lists the ones to prepare in staging.
std::vector<FileUpdate> CompareFolder(const fs::path& folder, const fs::path& staging,
                                      const Release& release, const CancelFlag& cancel,
                                      Progress& record, const ProgressCallback& progress) {
  std::vector<std::byte> buffer(ReadBufferSize);
  std::vector<FileUpdate> updates;
  uint64_t checked = 0;
  const uint64_t total = release.totalBytes == 0 ? 1 : release.totalBytes;
  for (const auto& [key, entry] : release.entries) {
    CheckCancelled(cancel);
    const std::wstring name = ToWide(entry.path);
    const fs::path local = folder / name;
    const fs::path staged = staging / name;
    EnsureNoReparsePoints(local);
    EnsureNoReparsePoints(staged);

    record.status = CheckingStatus;
    record.file = local.filename().wstring();
    record.percent = static_cast<int32_t>(checked * 10 / total);
    Report(progress, record);

    const HashProgress hashed = [&](uint64_t bytes) {
      record.percent = static_cast<int32_t>((checked + bytes) * 10 / total);
      Report(progress, record);
    };
    const bool matches = FileMatchesEntry(local, entry, buffer, cancel, hashed);
    const bool userCopy = IsPreservedConfigFile(key) && HasUserCopy(local);
    if (!matches && !userCopy) updates.push_back(FileUpdate{&entry, local, staged});

    checked += entry.size;
    record.percent = static_cast<int32_t>(checked * 10 / total);
    Report(progress, record);
  }
  return updates;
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
    RefuseOlderRelease(serial, StateFolderOf(ResolveGameFolder(folder)));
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
  const fs::path stateFolder = StateFolderOf(installFolder);
  EnsureNoReparsePoints(stateFolder);
  CheckFolderMayReceive(installFolder, stateFolder, release);
  if (services.isGameRunning(installFolder)) {
    ThrowError("Close Starfold Ascend before checking or updating its files.");
  }

  fs::create_directories(stateFolder);
  const UniqueHandle lock = LockInstallation(stateFolder);
  const std::optional<Release> previous = ReadInstalledRecord(stateFolder);
  // Again under the lock: another launcher may have applied a newer release meanwhile.
  if (signedLists) RefuseOlderRelease(serial, stateFolder);
  EnsureNoReparsePoints(PendingMarkerOf(stateFolder));
  const fs::path staging = StagingFolderOf(stateFolder);
  SyncStagedReleaseDigest(stateFolder, staging, FileListText(list));

  const std::vector<FileUpdate> updates = CompareFolder(installFolder, staging, release, cancel, record, progress);
  if (!updates.empty()) PrepareFiles(updates, ResumeFolderOf(staging), http, cancel, record, progress);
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
