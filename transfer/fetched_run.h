// One fetched run of a chunked update: a run of chunks requested as one range of the file's own
// bytes or of its packed object (each chunk a zstd frame, decoded into exactly its length), every
// chunk checked against its SHA-256, written at its place in the staged copy at once. And what the
// chunked update's other parts share: its progress, the positioned writes of a staged copy, the
// check of one chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>

#include "core/chunk_index.h"
#include "core/packed_index.h"
#include "core/release_list.h"
#include "core/types.h"
#include "core/unique_handle.h"
#include "transfer/delta_plan.h"
#include "transfer/index_fetch.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/run_fetcher.h"
#include "transfer/transfer_context.h"

namespace vexa {

// Bytes staged and bytes received, reported one call at a time: the range threads report what
// they receive, the writing thread how far the staged copy has got.
class DeltaProgress {
 public:
  DeltaProgress(const DownloadProgress& progress, uint64_t staged) : progress_(progress), staged_(staged) {}

  void Staged(uint64_t position) {
    std::lock_guard lock(mutex_);
    staged_ = position;
    if (progress_) progress_(staged_, 0);
  }
  void Received(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (progress_) progress_(staged_, bytes);
  }

 private:
  std::mutex mutex_;
  const DownloadProgress& progress_;
  uint64_t staged_;
};

// Writes blocks at given offsets of the staged copy, moving its position only when a block does
// not follow the one before.
class StagedWriter {
 public:
  explicit StagedWriter(const UniqueHandle& file) : file_(file) {}

  // Raises as WriteStagedBlock does, and "Could not resume writing the download" when the position
  // cannot be set.
  void Write(uint64_t at, std::span<const std::byte> block);

 private:
  const UniqueHandle& file_;
  uint64_t position_ = UINT64_MAX;
};

// Where the fetched runs of a chunked update come from: ranges of the file's own bytes, or of its
// packed object (each chunk a zstd frame, or stored as it is).
struct RunOrigin {
  const PackedName* packed = nullptr;  // none: the file's own bytes
  const FetchedPackedIndex* index = nullptr;
};

// Whether the bytes are the chunk with this SHA-256.
bool ChunkMatches(std::span<const std::byte> bytes, const ChunkDigest& expected);

// The run of the plan's fetch step, fetched from origin: not usable (touching nothing of the copy)
// when the server did not answer with exactly the range (a packed object it does not have, 404 or
// 410, included), a packed chunk does not decode to its length, or a chunk holds other bytes.
// Other failures raise as the whole-file download's do. The received bytes go to progress.
FetchedRun FetchRun(const ReleaseFiles& files, const Entry& entry, const ChunkIndex& index, const RunOrigin& origin,
                    const DeltaStep& step, const std::filesystem::path& stagedPath, const TransferContext& transfer,
                    DeltaProgress& progress);

}  // namespace vexa
