// What changes between two releases, and what a player whose folder holds the older one
// downloads to reach the newer one: the files whose size or digest differ, except the files a
// player never fetches (server-only files) and configuration files the player keeps once they
// exist.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/publish/release/release_rules.h"

namespace vexa::publish {

enum class ChangeKind { Added, Changed, Removed };

struct FileChange {
  ChangeKind kind = ChangeKind::Changed;
  std::string path;         // as the newer release writes it (the older one for a removed file)
  uint64_t size = 0;        // in the newer release (the older one for a removed file)
  bool serverOnly = false;  // listed, but never fetched by players
  bool kept = false;        // a configuration file the player's own copy stands for
  bool downloaded = false;  // a player on the older release downloads it
};

struct ReleaseDiff {
  std::string fromVersion;
  std::string toVersion;
  uint64_t fromSerial = 0;
  uint64_t toSerial = 0;
  std::vector<FileChange> changes;  // ascending lower-cased path
  uint64_t added = 0;
  uint64_t changed = 0;
  uint64_t removed = 0;
  uint64_t downloadedFiles = 0;  // the `updatedFiles` of the player's update
  uint64_t downloadedBytes = 0;  // the `downloadedBytes` of the player's update
  uint64_t wholeFileBytes = 0;   // the same without chunk reuse: every downloaded file whole
  // Downloaded files that a launcher reading chunk indexes builds from chunks (PredictChunkReuse):
  // their sizes, the bytes it fetches of them and the requests.
  uint64_t chunkedFiles = 0;
  uint64_t chunkedFileBytes = 0;
  uint64_t chunkedFetchedBytes = 0;
  uint64_t chunkedRequests = 0;
  bool chunkIndexes = false;       // the newer release gives some files a chunk index
  uint64_t freshInstallFiles = 0;  // what a player without the older release downloads
  uint64_t freshInstallBytes = 0;
  // What a launcher that reads packed objects ("packed") downloads: for the update, each file's
  // packed object whole (and its packed index), or, built from local chunks, the packed index and
  // the packed bytes of the runs the plan fetches (PredictChunkReuse); for a fresh install every
  // file's packed object and packed index, or the file where it has none.
  bool packedObjects = false;  // the newer release names some
  uint64_t packedDownloadedBytes = 0;
  uint64_t packedFreshInstallBytes = 0;
  std::string fromLauncher;
  std::string toLauncher;
  uint64_t launcherBytes = 0;    // downloaded first by a launcher of the older release's version
  bool launcherBuildChangedWithoutNewVersion = false;  // launchers never take such a build
  bool launcherVersionGoesBack = false;
  // The newer release says "contentNames": true. Content names change where a launcher fetches a
  // file from, never which files it fetches.
  bool contentNames = false;
};

// What a launcher that reads packed objects downloads of a file it fetches whole: its packed object
// and packed index, or the file where it has none.
uint64_t PackedWholeBytes(const Entry& entry);

ReleaseDiff DiffReleases(const CheckedRelease& from, const CheckedRelease& to);

// The summary `diff` prints and `build --previous` prints after building. Its last line has the
// form of the launcher's `--sync` report: "predicted: version=V, updatedFiles=N, downloadedBytes=B".
void WriteDiffSummary(std::ostream& out, const ReleaseDiff& diff);

}  // namespace vexa::publish
