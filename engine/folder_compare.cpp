#include "engine/folder_compare.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/constants.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/phase_progress.h"
#include "core/text.h"
#include "core/update_rules.h"
#include "transfer/buffer_pool.h"
#include "transfer/chunk_scan.h"
#include "transfer/hash_pipeline.h"
#include "transfer/worker_pool.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

using ReleaseFile = std::map<std::string, Entry>::value_type;

// The failure of the first file in release order whose check failed. Files are taken in that
// order, so every file before it has been checked by the time all threads have ended.
class FirstFailure {
 public:
  // True when a file before index has failed: the sequential order never reaches index.
  bool Precedes(size_t index) const { return first_.load() < index; }

  void Record(size_t index, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (index >= first_.load()) return;
    first_.store(index);
    error_ = std::move(error);
  }

  void RaiseIfAny() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<size_t> first_{std::numeric_limits<size_t>::max()};
  std::mutex mutex_;
  std::exception_ptr error_;
};

// Blocks of one file queued for its chunk scan at most.
constexpr size_t ChunkReadHeldBytes = 4194304;

// A file's chunks cut and hashed on a thread of their own from the blocks its digest is fed.
class ChunkRead {
 public:
  explicit ChunkRead(const ChunkerParameters& parameters)
      : scanner_(parameters), pipeline_([this](std::span<const std::byte> block) { scanner_.Feed(block); },
                                        ChunkReadHeldBytes) {}

  void Add(std::span<const std::byte> block) { pipeline_.Add(block); }
  ScannedChunks Finish() {
    pipeline_.Finish();
    return scanner_.Finish();
  }

 private:
  ChunkScanner scanner_;
  HashPipeline pipeline_;  // after the scanner, which its thread feeds
};

// Whether one release file must be prepared in staging. Every byte of it is reported as checked
// by the time it returns. With a chunk read, its chunks are found in the same pass; they are kept
// in chunks when the file was read whole and differs. With a fast check, a file it trusts is not
// read at all.
bool NeedsUpdate(const fs::path& folder, const fs::path& staging, size_t job, const ReleaseFile& file,
                 std::span<std::byte> buffer, const CancelFlag& cancel, PhaseProgress& progress,
                 const ChunkerParameters* chunkParameters, std::optional<ScannedChunks>& chunks,
                 const CompareOptions& options) {
  const auto& [key, entry] = file;
  const std::wstring name = ToWide(entry.path);
  const fs::path local = folder / name;
  for (const fs::path& path : {local, staging / name}) {
    options.fastCheck ? options.fastCheck->EnsureNoLinks(path) : EnsureNoReparsePoints(path);
  }

  const std::wstring fileName = local.filename().wstring();
  progress.Advance(fileName, 0, 0);
  // A file that grows while it is hashed never counts for more than its listed size.
  uint64_t reported = 0;
  uint64_t read = 0;
  const HashProgress hashed = [&](uint64_t bytes) {
    const uint64_t now = std::min(bytes, entry.size);
    progress.Advance(fileName, now - reported, 0);
    reported = now;
    read = bytes;
  };
  // Only a file that is read has its chunks cut, from its first block on.
  std::optional<ChunkRead> chunkRead;
  BlockObserver cut;
  if (chunkParameters != nullptr) {
    cut = [&](std::span<const std::byte> block) {
      if (!chunkRead) chunkRead.emplace(*chunkParameters);
      chunkRead->Add(block);
    };
  }
  const auto hash = [&] { return CompareWithEntry(local, entry, buffer, cancel, hashed, cut); };
  const FolderCopy copy = options.fastCheck ? options.fastCheck->Check(job, key, entry, local, hash) : hash();
  if (options.hashed && read != 0) options.hashed(entry.path, read);
  progress.Advance(fileName, entry.size - reported, 0);
  const bool fetch = DecideFile(key, copy) == FileDecision::Fetch;
  if (fetch && chunkRead && copy == FolderCopy::Other && read == entry.size) chunks = chunkRead->Finish();
  return fetch;
}

}  // namespace

std::vector<FileUpdate> CompareFolder(const fs::path& folder, const fs::path& staging, const Release& release,
                                      uint64_t threads, const CancelFlag& cancel, Progress& record,
                                      const ProgressCallback& progress, CompareChunkReads* chunkReads,
                                      const CompareOptions& options) {
  std::vector<const ReleaseFile*> files;
  files.reserve(release.entries.size());
  for (const ReleaseFile& file : release.entries) files.push_back(&file);

  PhaseProgress checked(CheckingStatus, CheckingBand, release.totalBytes, record, progress);
  // One byte per file, each written by the one thread that checks it.
  std::vector<uint8_t> differs(files.size(), 0);
  // The chunks found in files read whole that differ, each written by the thread that checks it.
  std::vector<std::optional<ScannedChunks>> chunks(chunkReads != nullptr ? files.size() : 0);
  FirstFailure failure;
  BufferPool buffers(ReadBufferSize);
  std::exception_ptr poolFailure;
  try {
    RunWorkersOn(std::min(threads, MaxWorkerThreads), files.size(), cancel, [&](uint64_t job, const std::atomic<bool>&) {
      if (failure.Precedes(job)) return;
      try {
        BufferPool::Lease buffer = buffers.Take();
        const bool read = chunkReads != nullptr && chunkReads->wanted && chunkReads->wanted(files[job]->second);
        std::optional<ScannedChunks> unused;
        differs[job] = NeedsUpdate(folder, staging, job, *files[job], buffer.span(), cancel, checked,
                                   read ? &chunkReads->parameters : nullptr, read ? chunks[job] : unused, options);
      } catch (...) {
        failure.Record(job, std::current_exception());
      }
    });
  } catch (...) {
    // A pause seen before a file was taken: the files already taken come first.
    poolFailure = std::current_exception();
  }
  failure.RaiseIfAny();
  if (poolFailure) std::rethrow_exception(poolFailure);

  std::vector<FileUpdate> updates;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!differs[i]) continue;
    const Entry& entry = files[i]->second;
    const std::wstring name = ToWide(entry.path);
    FileUpdate& update = updates.emplace_back(FileUpdate{&entry, (folder / name).native(), (staging / name).native()});
    if (options.fastCheck) update.localChunkMap = options.fastCheck->LocalChunkMap(i);
    if (chunkReads != nullptr && chunks[i]) {
      chunkReads->found.emplace_back(updates.back().localPath, std::move(*chunks[i]));
    }
  }
  return updates;
}

}  // namespace vexa
