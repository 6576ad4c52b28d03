// build: a release folder from a game folder, refused before anything is written when a
// launcher would refuse the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tools/publish/release/chunk_indexing.h"
#include "tools/publish/common/console.h"
#include "tools/publish/release/file_hashing.h"
#include "tools/publish/net/curl_http.h"
#include "tools/publish/release/release_diff.h"
#include "tools/publish/release/release_rules.h"

namespace vexa::publish {

struct BuildRequest {
  std::filesystem::path gameFolder;
  std::filesystem::path releaseFolder;  // must not exist yet, or be empty
  std::string version;
  std::filesystem::path launcherFile;
  std::string launcherVersion;
  bool usesClientDirectory = false;
  std::optional<std::string> previous;  // the release players have now: a folder or a base URL
  std::optional<uint64_t> serial;       // without previous: the first release's serial
  Placement placement = Placement::Copy;
  // Every file also under objects/<sha256>, and "contentNames": true in the list; off, the release
  // holds only the list, the files at their paths and the launcher build.
  bool contentNames = true;
  // Files of at least this many bytes (server-only ones aside) get a chunk index under
  // objects/<sha256>, named by their entry's "chunks": launchers that read it fetch only the chunks
  // they do not hold. 0: no indexes.
  uint64_t chunkThreshold = DefaultChunkThreshold;
  // Packed objects (core/packed_index.h) at this zstd level: every file with a chunk index gets a
  // chunked one, every other file of up to MaxWholePackedFileBytes (server-only files aside) a
  // whole-file one, each only where it pays. Off: none, the release exactly as before.
  bool packed = true;
  int packLevel = DefaultPackLevel;
  uint64_t threads = 0;                 // 0: one per core
  TlsSettings tls;
  // Called after every block read (see HashOptions); lets a test change a file while it is read.
  std::function<void(const std::filesystem::path&, uint64_t)> afterBlock;
};

struct BuildResult {
  CheckedRelease release;
  std::optional<ReleaseDiff> diff;  // against the previous release, when one was given
  uint64_t objects = 0;             // under objects/ (none without content names)
  uint64_t chunkIndexes = 0;        // files with a chunk index
  uint64_t chunkIndexBytes = 0;
};

// Reads the previous release (for its serial), walks the game folder, checks the release a launcher
// would receive, then hashes every file once on every core while it copies or links it into a new
// folder beside the release folder, names every file's object after its digest (a hard link, no
// second read of the game file), writes "manifest.json" there and moves the folder into place.
// Nothing is left behind on a failure.
BuildResult BuildRelease(const BuildRequest& request, Console& console);

}  // namespace vexa::publish
