#include "engine/apply.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/pending_files.h"
#include "core/state_files.h"
#include "core/state_paths.h"
#include "core/text.h"
#include "core/update_rules.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// Lower-cased release path -> local path, in ascending byte order of the key.
using ObsoleteFiles = std::map<std::string, fs::path>;

ObsoleteFiles FindObsoleteFiles(const fs::path& folder, const Release& release,
                                const std::optional<Release>& previous) {
  ObsoleteFiles obsolete;
  if (!previous) return obsolete;
  for (const auto& [key, entry] : previous->entries) {
    // A user's configuration file stays even when a release stops listing it.
    if (release.entries.contains(key) || !RemovesUnlistedFile(key)) continue;
    obsolete.emplace(key, folder / ToWide(entry.path));
  }
  return obsolete;
}

void MoveIntoPlace(const FileUpdate& update) {
  const fs::path local = update.localPath;
  EnsureNoReparsePoints(local);
  fs::create_directories(local.parent_path());
  ReplaceFileByMove(update.stagedPath, local);
}

// The files an interrupted apply may have put in place that the new release does not list and
// no installation record covers, by lower-cased path, each with every set of bytes an apply may
// have put there: the launcher's own while they still hold one of them.
using StrayFiles = std::map<std::string, std::vector<const Entry*>>;

StrayFiles FindStrayFiles(const Release& release, const ObsoleteFiles& obsolete, const std::vector<Entry>& pendingFiles) {
  StrayFiles strays;
  for (const Entry& entry : pendingFiles) {
    std::string key = ToLowerAscii(entry.path);
    if (release.entries.contains(key) || obsolete.contains(key) || !RemovesUnlistedFile(key)) continue;
    strays[std::move(key)].push_back(&entry);
  }
  return strays;
}

// What the pending-files record says once this apply has begun: everything earlier applies may
// have put in place (removed or not, listed again or not: this apply may be interrupted too) and
// every file this apply moves into place, each set of bytes once.
std::vector<Entry> PendingFilesOfThisApply(const std::vector<Entry>& pendingFiles,
                                           const std::vector<FileUpdate>& updates) {
  using Bytes = std::tuple<std::string_view, uint64_t, std::string_view>;
  std::set<Bytes> known;
  for (const Entry& entry : pendingFiles) known.emplace(entry.path, entry.size, entry.sha256);
  std::vector<Entry> entries = pendingFiles;
  entries.reserve(pendingFiles.size() + updates.size());
  for (const FileUpdate& update : updates) {
    const Entry& entry = *update.entry;
    if (!known.contains(Bytes(entry.path, entry.size, entry.sha256))) entries.push_back(entry);
  }
  return entries;
}

// A stray goes only when it is a regular file with bytes an apply put there: a file of the
// player's that the interrupted apply never reached stays.
void RemoveStrayFile(const fs::path& path, const std::vector<const Entry*>& candidates, std::span<std::byte> buffer) {
  EnsureNoReparsePoints(path);
  const CancelFlag never{false};
  for (const Entry* entry : candidates) {
    if (FileMatchesEntry(path, *entry, buffer, never, {})) {
      fs::remove(path);
      return;
    }
  }
}

// Only a regular file goes: a file the user already deleted, or a folder now in its place,
// is left alone.
void RemoveObsoleteFile(const fs::path& path) {
  EnsureNoReparsePoints(path);
  if (QueryFileKind(path) == FileKind::Regular) fs::remove(path);
}

void RemoveStagingFolder(const fs::path& stagingFolder) {
  EnsureNoReparsePoints(stagingFolder);
  if (QueryFileKind(stagingFolder) == FileKind::Directory) RemoveTree(stagingFolder);
}

}  // namespace

void ApplyStagedRelease(const fs::path& folder, const fs::path& stateFolder, const fs::path& stagingFolder,
                        const Release& release, const std::optional<Release>& previous,
                        const std::vector<FileUpdate>& updates, std::string_view releaseListText,
                        const std::vector<Entry>& pendingFiles, FastCheck* fastCheck,
                        std::span<const FetchedChunkIndex> fetchedIndexes) {
  const ObsoleteFiles obsolete = FindObsoleteFiles(folder, release, previous);
  const StrayFiles strays = FindStrayFiles(release, obsolete, pendingFiles);
  const fs::path pending = PendingMarkerOf(stateFolder);
  const fs::path pendingFilesRecord = PendingFilesOf(stateFolder);
  EnsureNoReparsePoints(pendingFilesRecord);
  if (!updates.empty() || !obsolete.empty() || !strays.empty()) {
    if (fastCheck) fastCheck->Forget();
    // Both before the first move: whichever step is interrupted, the next run knows every file
    // this apply may put in place.
    WriteFileAtomically(pendingFilesRecord, PendingFilesText(PendingFilesOfThisApply(pendingFiles, updates)));
    WriteFileAtomically(pending, PendingMarkerContent);
  }

  // Every move comes before any removal, so a failed move never leaves a file missing.
  for (const FileUpdate& update : updates) MoveIntoPlace(update);
  for (const auto& [key, path] : obsolete) RemoveObsoleteFile(path);
  if (!strays.empty()) {
    std::vector<std::byte> buffer(ReadBufferSize);
    for (const auto& [key, candidates] : strays) {
      RemoveStrayFile(folder / ToWide(candidates.front()->path), candidates, buffer);
    }
  }

  // The record is on the disk before the marker goes; the staging folder goes last.
  WriteFileAtomically(stateFolder / InstalledRecordName, releaseListText);
  if (fastCheck) fastCheck->Record(updates, fetchedIndexes);
  if (QueryFileKind(pendingFilesRecord) == FileKind::Regular) fs::remove(pendingFilesRecord);
  EnsureNoReparsePoints(pending);
  fs::remove(pending);
  RemoveStagingFolder(stagingFolder);
}

}  // namespace vexa
