#include "transfer/scheduler.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "transfer/buffer_pool.h"
#include "transfer/download.h"
#include "transfer/file_progress.h"
#include "transfer/index_fetch.h"
#include "transfer/packed_file.h"
#include "transfer/parallel_download.h"
#include "transfer/retrying.h"

namespace vexa {
namespace {

// The last path component of an update's local path, viewed in place.
std::wstring_view FileName(const FileUpdate& update) {
  const std::wstring_view path = update.localPath;
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

uint64_t TotalSize(const std::vector<FileUpdate>& updates) {
  uint64_t total = 0;
  for (const FileUpdate& update : updates) total += update.entry->size;
  return total;
}

// The file's progress, also telling its headway how far it has got (the retry budget counts from
// there).
DownloadProgress ProgressOf(FileProgress& progress, size_t index, TransferHeadway& headway) {
  return [&progress, index, &headway](uint64_t position, uint64_t delta) {
    headway.Reached(position);
    progress.ReportFileProgress(index, position, delta);
  };
}

// A file whose entry names a chunk index, built from local chunks and ranges (PrepareDelta); false
// when it is to be downloaded whole. A staged copy with a four-range resume record goes on with
// its ranges.
bool PreparedAsDelta(const FileUpdate& update, const std::filesystem::path& resumeFolder, const ReleaseFiles& files,
                     ChunkSources& sources, const TransferContext& transfer, DeltaAttempts& attempts) {
  if (std::filesystem::exists(std::filesystem::status(resumeFolder / ToWide(update.entry->path)))) return false;
  return PrepareDelta(update, sources, files, transfer, attempts);
}

// Hands the chunk index of a file's installed bytes on: the one its chunked update fetched (a
// packed index gives the same chunks), or, where indexes are kept, its own after a whole-file
// download: the one a chunked update fetched before it gave the file over to that download, else
// fetched then, as part of the file's transfer (a missing or invalid index keeps nothing).
class IndexKeeper {
 public:
  explicit IndexKeeper(const ChunkedUpdates& chunked) : chunked_(chunked) {}

  void FromDelta(const Entry& entry, const DeltaAttempts& attempts) {
    if (std::optional<FetchedChunkIndex> index = InHand(entry, attempts)) Add(std::move(*index));
  }

  // A file that its chunked update gave over to the whole-file path, which goes on from here.
  void HoldForWholeFile(size_t file, const Entry& entry, const DeltaAttempts& attempts) {
    if (!chunked_.keepIndexes) return;
    if (std::optional<FetchedChunkIndex> index = InHand(entry, attempts)) {
      std::lock_guard lock(mutex_);
      held_.emplace(file, std::move(*index));
    }
  }

  void AfterWholeFile(size_t file, const Entry& entry, const ReleaseFiles& files, const TransferContext& transfer) {
    if (chunked_.fetchedIndexes == nullptr || !chunked_.keepIndexes || !entry.chunks) return;
    {
      std::lock_guard lock(mutex_);
      if (const auto held = held_.find(file); held != held_.end()) {
        chunked_.fetchedIndexes->push_back(std::move(held->second));
        held_.erase(held);
        return;
      }
    }
    if (std::optional<FetchedIndex> index = FetchChunkIndex(files, entry, transfer)) {
      Add({index->name, std::move(index->bytes)});
    }
  }

 private:
  std::optional<FetchedChunkIndex> InHand(const Entry& entry, const DeltaAttempts& attempts) const {
    if (chunked_.fetchedIndexes == nullptr || !entry.chunks) return std::nullopt;
    if (attempts.index) return FetchedChunkIndex{attempts.index->name, attempts.index->bytes};
    if (attempts.packedIndex) {
      return FetchedChunkIndex{*entry.chunks, FormatChunkIndex(attempts.packedIndex->chunks)};  // the store checks its digest
    }
    return std::nullopt;
  }

  void Add(FetchedChunkIndex index) {
    std::lock_guard lock(mutex_);
    chunked_.fetchedIndexes->push_back(std::move(index));
  }

  const ChunkedUpdates& chunked_;
  std::mutex mutex_;
  std::unordered_map<size_t, FetchedChunkIndex> held_;  // by the file's place in the update list
};

}  // namespace

void SortLargestFirst(std::vector<size_t>& queue, const std::vector<FileUpdate>& updates) {
  // In place: a stable sort would borrow a buffer as large as the queue.
  std::sort(queue.begin(), queue.end(), [&updates](size_t a, size_t b) {
    const uint64_t sizeA = updates[a].entry->size;
    const uint64_t sizeB = updates[b].entry->size;
    return sizeA != sizeB ? sizeA > sizeB : a < b;
  });
}

void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const ReleaseFiles& files, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback, const ChunkedUpdates& chunked) {
  PrepareFiles(updates, resumeFolder, files, cancel, record, callback, RunWorkers, chunked);
}

void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const ReleaseFiles& files, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback, const JobRunner& runJobs, const ChunkedUpdates& chunked,
                  const TransferResilience& resilience) {
  // Nothing per file but its bytes done: the names are read from the update list.
  FileProgress progress(updates.size(), TotalSize(updates),
                        [&updates](size_t index) { return FileName(updates[index]); }, record, callback);
  std::vector<std::byte> buffer(ReadBufferSize);
  std::vector<size_t> queue;
  queue.reserve(updates.size());

  // The local files chunked updates read, each at most once whatever the files and attempts.
  ChunkSources sources(chunked.removedFiles);
  for (const auto& [path, chunks] : chunked.known) sources.Know(path, chunks);
  IndexKeeper keeper(chunked);

  // Large files one after the other, each with four range threads of its own, before the pool
  // starts: never more than four transfers at once.
  for (size_t i = 0; i < updates.size(); ++i) {
    CheckCancelled(cancel);
    const Entry& entry = *updates[i].entry;
    TransferHeadway headway;
    // Chunked updates also one after the other: each has up to four ranges of its own. A retry
    // goes on from the chunks already staged, with the index already fetched.
    bool delta = false;
    const bool packedChunks = chunked.packedObjects && entry.packed && entry.packed->index;
    if ((entry.chunks || packedChunks) && chunked.enabled) {
      DeltaAttempts attempts;
      attempts.rawOnly = !chunked.packedObjects;
      RunWithRetries(
          resilience.retries, cancel, nullptr,
          [&] {
            delta = PreparedAsDelta(updates[i], resumeFolder, files, sources,
                                    TransferContext{cancel, nullptr, buffer, ProgressOf(progress, i, headway)},
                                    attempts);
          },
          &headway);
      if (delta) {
        keeper.FromDelta(entry, attempts);
      } else {
        keeper.HoldForWholeFile(i, entry, attempts);
      }
    }
    if (delta) {
      progress.ReportFileProgress(i, entry.size, 0);
      continue;
    }
    if (entry.size < ParallelThreshold) {
      queue.push_back(i);
      continue;
    }
    const std::filesystem::path recordPath = resumeFolder / ToWide(entry.path);
    bool ranges = false;
    RunWithRetries(
        resilience.retries, cancel, nullptr,
        [&] {
          const TransferContext transfer{cancel, nullptr, buffer, ProgressOf(progress, i, headway)};
          ranges = PrepareParallel(updates[i].stagedPath, recordPath, entry, files, transfer, resilience.record);
          if (ranges) keeper.AfterWholeFile(i, entry, files, transfer);
        },
        &headway);
    if (ranges) {
      progress.ReportFileProgress(i, entry.size, 0);
    } else {
      queue.push_back(i);  // the server ignores ranges: one stream from the finished prefix
    }
  }

  SortLargestFirst(queue, updates);
  // Each file has a buffer of its own while it runs; a finished file's buffer goes to the next
  // one. A fresh zero-filled 256 KiB block per file costs about as much as hashing a 64 KiB file.
  BufferPool buffers(ReadBufferSize);
  PackedFileBuffers decoders;
  runJobs(queue.size(), cancel, [&](uint64_t job, const std::atomic<bool>& stop) {
    const size_t i = queue[job];
    const Entry& entry = *updates[i].entry;
    BufferPool::Lease fileBuffer = buffers.Take();
    TransferHeadway headway;
    // A file with a whole-file packed object is fetched packed while that works, else raw.
    bool packed = chunked.packedObjects && entry.packed && !entry.packed->index;
    RunWithRetries(
        resilience.retries, cancel, &stop,
        [&] {
          const TransferContext transfer{cancel, &stop, fileBuffer.span(), ProgressOf(progress, i, headway)};
          if (packed && PreparePackedFile(updates[i].stagedPath, entry, files, transfer, decoders)) return;
          packed = false;
          PrepareFile(updates[i].stagedPath, entry, files, transfer);
          keeper.AfterWholeFile(i, entry, files, transfer);
        },
        &headway);
    // Also covers a staged copy that an earlier run had already finished.
    progress.ReportFileProgress(i, entry.size, 0);
  });
}

}  // namespace vexa
