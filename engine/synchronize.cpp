#include "engine/synchronize.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/apply.h"
#include "engine/constants.h"
#include "engine/errors.h"
#include "engine/file_update.h"
#include "engine/folder_checks.h"
#include "engine/hashing.h"
#include "engine/path_rules.h"
#include "engine/release_list.h"
#include "engine/scheduler.h"
#include "engine/state_files.h"
#include "engine/text.h"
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

// Step 9: a non-empty folder that is not yet an installation must be allowed to receive one.
void CheckFolderMayReceive(const fs::path& folder, const fs::path& stateFolder, const Release& release) {
  if (!fs::exists(folder) || fs::is_empty(folder)) return;
  if (HasRequiredGameFiles(folder) || fs::is_directory(stateFolder)) return;
  CheckNewInstallFolder(folder, release);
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

UpdateResult Synchronize(std::wstring_view folder, std::wstring_view releaseUrl,
                         const CancelFlag& cancel, const ProgressCallback& progress,
                         UpdateMode mode) {
  if (releaseUrl.empty()) ThrowError("No Starfold Ascend release address is configured.");

  Progress record;
  record.status = ConnectingStatus;
  Report(progress, record);

  Http http(releaseUrl);
  const std::string listText = http.FetchReleaseList(cancel);
  const nlohmann::json list = ParseReleaseText(listText);
  CheckReleaseProduct(list);

  if (mode != UpdateMode::GameOnly) {
    UpdateResult launcherOnly;
    if (StartSelfUpdate(list, http, cancel, progress, mode == UpdateMode::LauncherThenGame)) {
      launcherOnly.launcherUpdateStarted = true;
      return launcherOnly;
    }
    if (mode == UpdateMode::LauncherOnly) return launcherOnly;
  }

  const Release release = ValidateRelease(list);
  if (release.usesClientDirectory) http.AppendClientDirectory();

  const fs::path installFolder = ResolveGameFolder(folder);
  const fs::path stateFolder = installFolder / L".vexa-launcher";
  EnsureNoReparsePoints(stateFolder);
  CheckFolderMayReceive(installFolder, stateFolder, release);
  if (IsGameRunning(installFolder)) ThrowError("Close Starfold Ascend before checking or updating its files.");

  fs::create_directories(stateFolder);
  const UniqueHandle lock = LockInstallation(stateFolder);
  const std::optional<Release> previous = ReadInstalledRecord(stateFolder);
  EnsureNoReparsePoints(stateFolder / L"pending");
  const fs::path staging = stateFolder / L"staging";
  SyncStagedReleaseDigest(stateFolder, staging, FileListText(list));

  const std::vector<FileUpdate> updates = CompareFolder(installFolder, staging, release, cancel, record, progress);
  if (!updates.empty()) PrepareFiles(updates, staging / L".ranges", http, cancel, record, progress);
  CheckCancelled(cancel);
  if (IsGameRunning(installFolder)) ThrowError("Close Starfold Ascend, then continue the update.");

  record.status = ApplyingStatus;
  record.file = release.version;
  record.percent = 96;
  Report(progress, record);
  ApplyStagedRelease(installFolder, stateFolder, staging, release, previous, updates, listText);

  UpdateResult result;
  result.version = release.version;
  result.updatedFiles = updates.size();
  result.downloadedBytes = record.downloadedBytes;
  return result;
}

}  // namespace vexa
