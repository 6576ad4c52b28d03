#include "engine/apply.h"

#include <map>
#include <string>

#include "core/errors.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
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
                        const std::vector<FileUpdate>& updates, std::string_view releaseListText) {
  const ObsoleteFiles obsolete = FindObsoleteFiles(folder, release, previous);
  const fs::path pending = PendingMarkerOf(stateFolder);
  if (!updates.empty() || !obsolete.empty()) WriteFileAtomically(pending, PendingMarkerContent);

  // Every move comes before any removal, so a failed move never leaves a file missing.
  for (const FileUpdate& update : updates) MoveIntoPlace(update);
  for (const auto& [key, path] : obsolete) RemoveObsoleteFile(path);

  // The record is on the disk before the marker goes; the staging folder goes last.
  WriteFileAtomically(stateFolder / InstalledRecordName, releaseListText);
  EnsureNoReparsePoints(pending);
  fs::remove(pending);
  RemoveStagingFolder(stagingFolder);
}

}  // namespace vexa
