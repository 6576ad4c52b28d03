// Chunked updates: a release file whose entry names a chunk index is built in its staged copy
// from the start to the end out of chunks the player already holds and single-range requests for
// the rest, every chunk checked against its SHA-256. Anything wrong that is particular to this
// path (the index, a server that ignores ranges or answers the wrong range, a chunk with other
// bytes) leaves the staged copy holding a good prefix and the file to the whole-file download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "core/release_list.h"
#include "core/unique_handle.h"
#include "transfer/delta_plan.h"
#include "transfer/file_update.h"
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
};

// Up to this many ranges of one file are requested at once, each body held in memory until it
// is written in file order; the ranges requested and not yet written hold at most
// DeltaHeldBytes (four requests of the plan's largest, 4 MiB).
inline constexpr size_t DeltaRequestsInFlight = 4;
inline constexpr uint64_t DeltaHeldBytes = 16777216;

// Follows the plan from step first on into the staged copy open as staged, which already holds
// the plan's output up to plan.steps[first].start and is positioned there: copied runs are read
// from sources (numbered as the plan's LocalChunk::source), fetched runs requested as single
// ranges, DeltaRequestsInFlight at most at once, ahead of the copies. Every chunk is checked
// against the index before it is written. Returns none when the whole plan is written, or the
// length of the good prefix now staged when the plan cannot be followed (a source that cannot be
// read or holds other bytes now, a range answered with the whole file or with another
// Content-Range, a fetched chunk with other bytes). Other failures (pause, other statuses, a body
// cut short or too long, a write) raise as the whole-file download raises them. Progress: (bytes
// staged, bytes just received).
std::optional<uint64_t> FollowDeltaPlan(const UniqueHandle& staged, const Entry& entry, const ChunkIndex& index,
                                        const DeltaPlan& plan, size_t first,
                                        const std::vector<std::filesystem::path>& sources, const ReleaseFiles& files,
                                        const TransferContext& transfer);

// For a file whose entry names a chunk index: fetches the index, finds the chunks held by the
// file's installed version and by removedFiles, plans, and builds the staged copy, resuming a
// shorter staged copy where its plan step starts. True when it leaves a verified, flushed staged
// copy. False when the file must be downloaded whole instead (no local file to take chunks from,
// in which case the index is not fetched; no usable index; no plan worth
// following, a staged copy of full length, or a delta-specific failure), the staged copy then
// holding a good prefix or nothing. Raises what the whole-file download raises, the final
// "failed SHA-256 verification" included.
bool PrepareDelta(const FileUpdate& update, const std::vector<std::wstring>& removedFiles, const ReleaseFiles& files,
                  const TransferContext& transfer);

}  // namespace vexa
