/*
 * Compares two checked releases and words the result for the console. DiffReleases maps the files
 * of both documents by lower-cased path, walks the two sorted maps side by side and asks the
 * launcher's own rules what a player does with each difference. Its figures count each downloaded
 * file whole; the chunk reuse fields keep their zeros until a later step fills them.
 * WriteDiffSummary only prints what the ReleaseDiff holds by then, so any prediction must be added
 * before it is called.
 */
#include "tools/publish/release/release_diff.h"

#include <map>
#include <optional>

#include "core/chunk_index.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "core/update_rules.h"
#include "selfupdate/launcher_version.h"
#include "tools/publish/common/progress_report.h"

namespace vexa::publish {
namespace {


using Json = nlohmann::json;

// Every listed file, server-only ones included, by lower-cased path (the first of a repeated one).
std::map<std::string, Entry> ListedFiles(const Json& document) {
  // Only path, size and digest are filled in, so these entries never carry chunk or packed names;
  // DiffReleases takes those from release.entries.
  std::map<std::string, Entry> files;
  for (const Json& file : document.at("files")) {
    Entry entry{file.at("path").get<std::string>(), ReadSize(file.at("size")).value_or(0), file.at("sha256").get<std::string>()};
    // try_emplace leaves an existing key alone: if "Data/A.pak" is listed before "data/a.pak", the
    // first spelling, size and digest stay. std::move is only a cast here, so the key is still
    // made from an intact path.
    files.try_emplace(ToLowerAscii(entry.path), std::move(entry));
  }
  return files;
}


// Just appends "s", so it suits regular nouns only: 0 gives "0 files", 1 gives "1 file".
std::string Plural(uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

// For a file of 1000 bytes with a packed object of 300 and an index of 20 this is 320; without the
// index 300, and without a packed object 1000.
uint64_t PackedWholeBytes(const Entry& entry) {
  if (!entry.packed) return entry.size;
  return entry.packed->size + (entry.packed->index ? entry.packed->index->size : 0);
}

// Accepts the releases in any serial order; a serial that falls or stays the same is left for
// WriteDiffSummary to warn about.
ReleaseDiff DiffReleases(const CheckedRelease& from, const CheckedRelease& to) {
  ReleaseDiff diff;
  diff.fromVersion = from.document.at("version").get<std::string>();
  diff.toVersion = to.document.at("version").get<std::string>();
  diff.fromSerial = from.serial;
  diff.toSerial = to.serial;

  const std::map<std::string, Entry> older = ListedFiles(from.document);
  const std::map<std::string, Entry> newer = ListedFiles(to.document);
  // Counts and records one difference. The rules are asked with the lower-cased key, while the
  // entry supplies the spelling and size to show.
  auto add = [&](ChangeKind kind, const std::string& key, const Entry& entry) {
    FileChange change{kind, entry.path, entry.size, IsServerOnlyFile(key), false, false};
    if (kind == ChangeKind::Removed) {
      // A removed file is never downloaded; it counts as kept when the launcher's rule would not
      // delete it from the player's folder.
      change.kept = !RemovesUnlistedFile(key);
    } else {
      // The launcher's own decision: a player on the older release has nothing at an added file's
      // path and the older release's bytes at a changed one's.
      const FileDecision decision = DecideFile(key, kind == ChangeKind::Added ? FolderCopy::None : FolderCopy::Other);
      change.kept = decision == FileDecision::PlayersCopy;
      change.downloaded = decision == FileDecision::Fetch;
    }
    if (change.downloaded) {
      ++diff.downloadedFiles;
      diff.downloadedBytes += entry.size;
    }
    // The conditional yields the counter itself, not a copy, so the increment lands in diff.
    ++(kind == ChangeKind::Added ? diff.added : kind == ChangeKind::Changed ? diff.changed : diff.removed);
    diff.changes.push_back(std::move(change));
  };

  auto next = newer.begin();
  auto previous = older.begin();
  // Both maps ascend, so the smaller of the two current keys is missing from the other release.
  // With older {a, b} and newer {b, c}, a is removed, b is compared and c is added; the changes
  // therefore come out sorted by key.
  while (next != newer.end() || previous != older.end()) {
    // The end tests come before the key comparisons, so that an end iterator is never
    // dereferenced.
    if (previous == older.end() || (next != newer.end() && next->first < previous->first)) {
      add(ChangeKind::Added, next->first, next->second);
      ++next;
    } else if (next == newer.end() || previous->first < next->first) {
      add(ChangeKind::Removed, previous->first, previous->second);
      ++previous;
    } else {
      // A path that differs only in letter case has the same key, so with equal size and digest it
      // is not a change.
      if (next->second.size != previous->second.size || next->second.sha256 != previous->second.sha256) {
        add(ChangeKind::Changed, next->first, next->second);
      }
      ++next;
      ++previous;
    }
  }

  // Copied now so that the whole-file figure remains if chunk reuse later changes downloadedBytes.
  diff.wholeFileBytes = diff.downloadedBytes;
  for (const FileChange& change : diff.changes) {
    // at() throws for an unknown key, so this relies on every downloaded file being among the
    // release's entries under its lower-cased path.
    if (change.downloaded) diff.packedDownloadedBytes += PackedWholeBytes(to.release.entries.at(ToLowerAscii(change.path)));
  }
  for (const auto& [key, entry] : to.release.entries) {
    diff.packedObjects = diff.packedObjects || entry.packed.has_value();
    diff.packedFreshInstallBytes += PackedWholeBytes(entry);
  }
  for (const auto& [key, entry] : to.release.entries) diff.chunkIndexes = diff.chunkIndexes || entry.chunks.has_value();
  diff.freshInstallFiles = to.release.entries.size();
  diff.freshInstallBytes = to.release.totalBytes;
  diff.fromLauncher = from.launcher.version;
  diff.toLauncher = to.launcher.version;
  const auto olderLauncher = ParseLauncherVersion(from.launcher.version);
  const auto newerLauncher = ParseLauncherVersion(to.launcher.version);
  const bool sameBuild = from.launcher.entry.sha256 == to.launcher.entry.sha256;
  // Needs both a higher version and another digest: 1.2.0 to 1.3.0 with the same build leaves
  // launcherBytes at 0. WriteDiffSummary takes a value above 0 as the sign that the launcher
  // updates itself.
  if (newerLauncher > olderLauncher && !sameBuild) diff.launcherBytes = to.launcher.entry.size;
  diff.launcherBuildChangedWithoutNewVersion = newerLauncher == olderLauncher && !sameBuild;
  diff.launcherVersionGoesBack = newerLauncher < olderLauncher;
  diff.contentNames = to.release.contentNames;
  return diff;
}

void WriteDiffSummary(std::ostream& out, const ReleaseDiff& diff) {
  out << "Changes from release " << diff.fromVersion << " (serial " << diff.fromSerial << ") to " << diff.toVersion
      << " (serial " << diff.toSerial << "):\n";
  if (diff.toSerial < diff.fromSerial) {
    out << "Warning: the serial goes down; launchers built with release keys refuse this release where the previous one "
           "is installed.\n";
  } else if (diff.toSerial == diff.fromSerial) {
    out << "Warning: the serial stays the same; raise it with every release so that launchers can refuse older ones.\n";
  }
  for (const FileChange& change : diff.changes) {
    // Each word fills seven characters, which keeps the paths in one column.
    const char* kind = change.kind == ChangeKind::Added ? "added  " : change.kind == ChangeKind::Changed ? "changed" : "removed";
    out << "  " << kind << "  " << change.path << " (" << Size(change.size);
    if (change.serverOnly) out << ", server only: players never fetch it";
    if (change.kept) out << ", a configuration file players keep their own copy of";
    out << ")\n";
  }
  if (diff.changes.empty()) out << "  no file changed\n";
  out << Plural(diff.added, "file") << " added, " << diff.changed << " changed, " << diff.removed << " removed.\n";
  out << "A player on " << diff.fromVersion << " downloads " << Plural(diff.downloadedFiles, "file") << ", "
      << Size(diff.downloadedBytes) << " (" << diff.downloadedBytes << " bytes).\n";
  // Zero as DiffReleases returns it, so these lines appear only after chunk reuse has been
  // predicted.
  if (diff.chunkedFiles > 0) {
    out << "  " << Plural(diff.chunkedFiles, "file") << " of " << Size(diff.chunkedFileBytes)
        << " built from chunks the player already has: " << Size(diff.chunkedFetchedBytes) << " fetched in "
        << Plural(diff.chunkedRequests, "request") << "; without chunk reuse the update downloads "
        << Size(diff.wholeFileBytes) << " (" << diff.wholeFileBytes << " bytes).\n";
  }
  if (diff.chunkIndexes) {
    out << "A fresh install downloads " << Plural(diff.freshInstallFiles, "file") << ", " << Size(diff.freshInstallBytes)
        << " (" << diff.freshInstallBytes << " bytes): it has no chunks to reuse.\n";
  }
  // The order matters: a lower version is reported as going back even when the build is the same,
  // so the last comparison of versions is reached only by a higher version with an unchanged
  // build.
  if (diff.launcherBytes > 0) {
    out << "The launcher moves from " << diff.fromLauncher << " to " << diff.toLauncher
        << ": a launcher of the older version downloads " << Size(diff.launcherBytes) << " (" << diff.launcherBytes
        << " bytes) first and restarts.\n";
  } else if (diff.launcherBuildChangedWithoutNewVersion) {
    out << "Warning: the launcher build changed but its version stays " << diff.toLauncher
        << "; launchers never take a build that is not newer.\n";
  } else if (diff.launcherVersionGoesBack) {
    out << "Warning: the launcher version goes back from " << diff.fromLauncher << " to " << diff.toLauncher
        << "; launchers never move to an older build.\n";
  } else if (ParseLauncherVersion(diff.fromLauncher) != ParseLauncherVersion(diff.toLauncher)) {
    // Compared as numbers: "01.1.1" is the same version as "1.1.1".
    out << "The launcher moves from " << diff.fromLauncher << " to " << diff.toLauncher
        << " with the same build: nothing to download.\n";
  } else {
    out << "The launcher stays at " << diff.toLauncher << ".\n";
  }
  if (diff.contentNames) {
    out << "The new release has content names: launchers that read them fetch its files and launcher build from "
        << ObjectFolder << "<sha256>, older launchers from the paths.\n";
  } else {
    out << "The new release has no content names: launchers fetch its files and launcher build by their paths.\n";
  }
  if (diff.packedObjects) {
    out << "A launcher that reads packed objects downloads " << Size(diff.packedDownloadedBytes) << " ("
        << diff.packedDownloadedBytes << " bytes) for this update, against " << Size(diff.downloadedBytes)
        << " raw, and " << Size(diff.packedFreshInstallBytes) << " (" << diff.packedFreshInstallBytes
        << " bytes) for a fresh install, against " << Size(diff.freshInstallBytes) << " raw.\n";
    // Worded differently before the colon, so that a search for "predicted: " finds only the final
    // line.
    out << "predicted with packed objects: version=" << diff.toVersion << ", updatedFiles=" << diff.downloadedFiles
        << ", downloadedBytes=" << diff.packedDownloadedBytes << "\n";
  }
  // Must stay the last line, in this exact form, because it mirrors the launcher's own report; it
  // gives the raw bytes, not the packed ones.
  out << "predicted: version=" << diff.toVersion << ", updatedFiles=" << diff.downloadedFiles
      << ", downloadedBytes=" << diff.downloadedBytes << "\n";
}

}  // namespace vexa::publish
