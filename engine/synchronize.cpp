#include "engine/synchronize.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/apply.h"
#include "engine/built_in_fast_check.h"
#include "engine/built_in_resilience.h"
#include "engine/check_threads.h"
#include "core/chunk_map_store.h"
#include "core/errors.h"
#include "core/file_stamp.h"
#include "core/folder_checks.h"
#include "core/path_length.h"
#include "core/progress_scale.h"
#include "core/release_list.h"
#include "core/state_files.h"
#include "core/state_paths.h"
#include "core/text.h"
#include "core/volume.h"
#include "engine/folder_compare.h"
#include "engine/free_space.h"
#include "engine/fast_check.h"
#include "engine/installation.h"
#include "engine/published_release.h"
#include "transfer/file_update.h"
#include "transfer/release_files.h"
#include "transfer/retrying.h"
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
// serial of the list must be at least that of the installation record (0 when absent or when
// there is no record). An equal serial is a check of the same release.
void RefuseOlderRelease(uint64_t serial, uint64_t installed) {
  if (serial < installed) ThrowError("The release list is older than the installed release.");
}

// The files whose chunks the compare phase reads with their digest: those with a chunk index whose
// installed version had other bytes, which an update will most likely build from that version.
CompareChunkReads ChunkReadsFor(const SyncServices& services, const std::optional<Release>& installed) {
  CompareChunkReads reads;
  if (!services.chunkedUpdates || !installed) return reads;
  reads.wanted = [&installed](const Entry& entry) {
    if (!entry.chunks && !(entry.packed && entry.packed->index)) return false;
    const auto old = installed->entries.find(ToLowerAscii(entry.path));
    return old != installed->entries.end() && old->second.sha256 != entry.sha256;
  };
  return reads;
}

// What a chunked update may take chunks from besides each file's old version: the installation's
// files of the installed release that the new release no longer lists (only read until the apply),
// what the compare phase found in the files it read, and the kept chunk maps of the older versions
// the check record trusts. fetchedIndexes receives the indexes the transfer fetches.
ChunkedUpdates ChunkedUpdatesFor(const SyncServices& services, const fs::path& installFolder,
                                 const fs::path& stateFolder, const Release& release,
                                 const std::optional<Release>& installed, const std::vector<FileUpdate>& updates,
                                 CompareChunkReads& chunkReads, FastCheck& fastCheck,
                                 std::vector<FetchedChunkIndex>& fetchedIndexes) {
  ChunkedUpdates chunked;
  chunked.enabled = services.chunkedUpdates;
  chunked.packedObjects = services.packedObjects;
  chunked.known = std::move(chunkReads.found);
  const ChunkMapStore maps(ChunkMapFolderOf(stateFolder));
  if (fastCheck.enabled()) {
    chunked.fetchedIndexes = &fetchedIndexes;
    chunked.keepIndexes = services.chunkedUpdates;
    for (const FileUpdate& update : updates) {
      if (!update.localChunkMap) continue;
      if (const std::optional<ChunkIndex> map = maps.Read(*update.localChunkMap)) {
        chunked.known.emplace_back(update.localPath, ChunksOfIndex(*map));
      }
    }
  }
  const bool anyIndex = std::any_of(updates.begin(), updates.end(), [](const FileUpdate& update) {
    return update.entry->chunks || (update.entry->packed && update.entry->packed->index);
  });
  if (!chunked.enabled || !anyIndex || !installed) return chunked;
  for (const auto& [key, entry] : installed->entries) {
    if (release.entries.contains(key)) continue;
    const fs::path local = installFolder / ToWide(entry.path);
    chunked.removedFiles.push_back(local.native());
    // A dropped file the record trusts is known from its kept map, as an older version is.
    if (const std::optional<ChunkIndexName> name = fastCheck.DroppedFileChunkMap(key, local)) {
      if (const std::optional<ChunkIndex> map = maps.Read(*name)) {
        chunked.known.emplace_back(local.native(), ChunksOfIndex(*map));
      }
    }
  }
  return chunked;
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
  services.fastCheck.enabled = FastCheckBuiltIn();
  services.clock = &CurrentFileTime;
  if (ResilientTransfersBuiltIn()) {
    services.resilience = ResilientTransfers;
    services.connect = [](std::wstring_view releaseUrl) {
      auto http = std::make_unique<Http>(releaseUrl);
      http->SetSpeedFloor(ProductSpeedFloor);
      return http;
    };
  }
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
  record.percent = ConnectingPercent;
  Report(progress, record);

  const std::unique_ptr<HttpClient> connection = services.connect(releaseUrl);
  HttpClient& http = *connection;
  PublishedRelease published;
  RunWithRetries(services.resilience.retries, cancel, nullptr,
                 [&] { published = FetchPublishedRelease(http, services.releaseKeys, cancel); });
  const bool signedLists = !services.releaseKeys.empty();
  Installation installation(folder);
  // Before a launcher update is offered the list: an older release starts nothing.
  if (signedLists && mode != UpdateMode::LauncherOnly) {
    RefuseOlderRelease(published.serial, installation.InstalledSerialBeforeLock());
  }

  if (mode != UpdateMode::GameOnly) {
    UpdateResult launcherOnly;
    if (services.startSelfUpdate(published.document, http, cancel, progress, mode == UpdateMode::LauncherThenGame)) {
      launcherOnly.launcherUpdateStarted = true;
      return launcherOnly;
    }
    if (mode == UpdateMode::LauncherOnly) return launcherOnly;
  }

  const Release release = ValidateReleaseOfProduct(published.document);
  const ReleaseFiles files(http, release);

  const fs::path& installFolder = installation.folder();
  CheckFolderPathLength(installFolder.wstring(), SyncPathReach(release, services.fastCheck.enabled));
  const fs::path& stateFolder = installation.stateFolder();
  EnsureNoReparsePoints(stateFolder);
  CheckFolderMayReceive(installFolder, stateFolder, release);
  if (services.isGameRunning(installFolder)) {
    ThrowError("Close Starfold Ascend before checking or updating its files.");
  }

  installation.Open();
  // Again under the lock: another launcher may have applied a newer release meanwhile.
  if (signedLists) RefuseOlderRelease(published.serial, installation.InstalledSerial());
  // Before the state folder is tidied: what the last run left there decides what this one trusts.
  FastCheck fastCheck(services.fastCheck, installFolder, stateFolder, release,
                      services.clock ? services.clock() : CurrentFileTime());
  EnsureNoReparsePoints(PendingMarkerOf(stateFolder));
  const std::vector<Entry> pendingFiles = ReadPendingFiles(stateFolder);
  const fs::path staging = StagingFolderOf(stateFolder);
  SyncStagedReleaseDigest(stateFolder, staging, FileListText(published.document));

  CompareChunkReads chunkReads = ChunkReadsFor(services, installation.installed());
  // The chunk indexes the transfer fetches, for the chunk-map store to keep as the maps of the bytes
  // they describe.
  std::vector<FetchedChunkIndex> fetchedIndexes;
  const CompareOptions compare{fastCheck.enabled() ? &fastCheck : nullptr, services.checkHashed};
  const std::vector<FileUpdate> updates =
      CompareFolder(installFolder, staging, release, services.checkThreads(installFolder), cancel, record, progress,
                    &chunkReads, compare);
  if (!updates.empty()) {
    const fs::path resumeFolder = ResumeFolderOf(staging);
    CheckFreeSpace(BytesStillToFetch(updates, resumeFolder), services.freeDiskSpace(installFolder));
    PrepareFiles(updates, resumeFolder, files, cancel, record, progress, RunWorkers,
                 ChunkedUpdatesFor(services, installFolder, stateFolder, release, installation.installed(), updates,
                                   chunkReads, fastCheck, fetchedIndexes),
                 services.resilience);
  }
  CheckCancelled(cancel);
  if (services.isGameRunning(installFolder)) ThrowError("Close Starfold Ascend, then continue the update.");

  record.status = ApplyingStatus;
  record.file = release.version;
  record.percent = ApplyingPercent;
  Report(progress, record);
  ApplyStagedRelease(installFolder, stateFolder, staging, release, installation.installed(), updates, published.text,
                     pendingFiles, &fastCheck, fetchedIndexes);

  UpdateResult result;
  result.version = release.version;
  result.updatedFiles = updates.size();
  result.downloadedBytes = record.downloadedBytes;
  return result;
}

}  // namespace vexa
