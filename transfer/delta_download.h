// Chunked updates: a release file whose entry names a chunk index is built in its staged copy from
// the start to the end out of chunks the player already holds and single-range requests for the
// rest, every chunk checked against its SHA-256 and the copy's own SHA-256 computed as it is
// written. Anything wrong that is particular to this path (the index, a server that ignores ranges
// or answers the wrong range, a chunk with other bytes) leaves the staged copy holding a good
// prefix and the file to the whole-file download; everything else fails as the whole-file
// download fails, with the same kinds, so that a retry policy treats both alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chunk_index.h"
#include "core/chunk_map_store.h"
#include "core/release_list.h"
#include "core/unique_handle.h"
#include "transfer/chunk_sources.h"
#include "transfer/delta_plan.h"
#include "transfer/file_update.h"
#include "transfer/hash_pipeline.h"
#include "transfer/index_fetch.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

// What the scheduler knows about chunked updates for one run.
struct ChunkedUpdates {
  // Off: every file is downloaded whole, as by a launcher that does not read chunk indexes.
  bool enabled = true;
  // The installation's files of the installed release that the new release no longer lists:
  // besides each file's old version, the places its chunks may be found (a renamed file).
  std::vector<std::wstring> removedFiles;
  // What local files are known to hold without reading them again (the compare phase's read, a
  // kept chunk map), by path.
  std::vector<std::pair<std::wstring, ScannedChunks>> known;
  // Off: packed objects are never fetched, as by a launcher that does not read them.
  bool packedObjects = true;
  // Where the chunk indexes the run fetched go (each file's, as the chunk map of the bytes it
  // installs), when given. With keepIndexes, a file with a chunk index that is fetched whole also
  // has its index fetched after it, as part of its transfer: the next update of it then needs no
  // read of it to know its chunks.
  std::vector<FetchedChunkIndex>* fetchedIndexes = nullptr;
  bool keepIndexes = false;
};

// What one file's chunked update keeps from one attempt to the next within a run: the indexes once
// fetched, whether its packed object is out of use (none usable, or packed objects not read at
// all), and whether the file has been handed to the whole-file download.
struct DeltaAttempts {
  std::optional<FetchedIndex> index;
  std::optional<FetchedPackedIndex> packedIndex;
  bool rawOnly = false;
  bool wholeFile = false;
};

// Follows the plan from step `first` on into the staged copy open as staged (for reading and
// writing), whose bytes before `from` (at most the first step's end) are already right and fed to
// digest: copied runs are read from sources (numbered as the plan's LocalChunk::source; source
// stagedSource is the staged copy's path, and a run of it at its own place is only read), fetched
// runs requested as single ranges ahead of the copies (RunFetcher) and written at their places as
// soon as they arrive. Every chunk is checked against the index before it is written,
// and every byte from `from` on is fed to digest in file order. Returns none when the whole plan
// is written, or the length of the good prefix now staged when the plan cannot be followed (a
// source that cannot be read or holds other bytes now, a range answered with the whole file or
// another Content-Range, a fetched chunk with other bytes). Other failures (pause, statuses, a
// body cut short or too long, an encoded answer, a write) raise as the whole-file download raises
// them. Progress: (bytes staged, bytes just received).
std::optional<uint64_t> FollowDeltaPlan(const UniqueHandle& staged, uint32_t stagedSource, const Entry& entry,
                                        const ChunkIndex& index, const DeltaPlan& plan, size_t first, uint64_t from,
                                        const std::vector<std::filesystem::path>& sources, const ReleaseFiles& files,
                                        const TransferContext& transfer, HashPipeline& digest);

// For a file whose entry names a chunk index: fetches the index (once per run: attempts keeps
// it), checks what a staged copy left by an earlier attempt holds chunk by chunk (a good prefix is
// kept and hashed once, good chunks after a bad one are used where they lie), finds the chunks the
// file's local sources hold (chunkSources: each read at most once per run), plans, and builds the
// staged copy. True when it leaves a verified, flushed staged copy. False when the file must be
// downloaded whole instead, the staged copy then holding a good prefix or nothing: the local files
// and the staged copy together are less than half its size (the index is then not fetched); no
// usable index; what is known of the local files and the size of those still to read cannot make
// half of it (they are then not read); more than the plan's share to fetch; a delta-specific
// failure (attempts.wholeFile is then set). Raises what the whole-file download raises; a copy whose SHA-256 is not
// the entry's is removed and raises a TransferFault of kind DigestMismatch with the whole-file
// download's text, the file going the whole-file way on a next attempt. Progress: reading local
// files fills the first half of the file's progress when there is something to read, building
// the copy the rest; received bytes are reported as they arrive.
bool PrepareDelta(const FileUpdate& update, ChunkSources& chunkSources, const ReleaseFiles& files,
                  const TransferContext& transfer, DeltaAttempts& attempts);

}  // namespace vexa
