#include "transfer/parallel_download.h"

#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "transfer/download.h"
#include "transfer/range_layout.h"
#include "transfer/resume_record.h"
#include "transfer/worker_pool.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

// The positions of the four ranges and their sum, changed by the range threads under one lock
// that is also held while the caller's progress callback runs.
class RangeProgress {
 public:
  RangeProgress(const RangeBounds& bounds, const RangePositions& positions,
                const DownloadProgress& progress)
      : positions_(positions), done_(BytesDone(bounds, positions)), progress_(progress) {}

  void Announce() {
    std::lock_guard lock(mutex_);
    if (progress_) progress_(done_, 0);
  }

  void Update(int range, uint64_t position, uint64_t delta) {
    std::lock_guard lock(mutex_);
    done_ = done_ + position - positions_[range];
    positions_[range] = position;
    if (progress_) progress_(done_, delta);
  }

  RangePositions positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
  }

 private:
  mutable std::mutex mutex_;
  RangePositions positions_;
  uint64_t done_;
  const DownloadProgress& progress_;
};

// Where the ranges start: from a valid record, from the length of a copy a single stream left,
// or from their beginnings. None when the staged copy is already complete and verified.
std::optional<RangePositions> StartingPositions(const fs::path& stagedPath, const fs::path& recordPath,
                                                const Entry& entry, const RangeBounds& bounds,
                                                std::span<std::byte> buffer, const CancelFlag& cancel) {
  const bool stagedIsFile = fs::is_regular_file(fs::status(stagedPath));
  const uint64_t stagedLength = stagedIsFile ? fs::file_size(stagedPath) : 0;

  if (fs::exists(fs::status(recordPath))) {
    if (auto recorded = ReadResumeRecord(recordPath, bounds, stagedLength)) return recorded;
  } else if (stagedLength < entry.size) {
    return PositionsForLength(bounds, stagedLength);
  } else if (FileMatchesEntry(stagedPath, entry, buffer, cancel, {})) {
    return std::nullopt;
  }
  // An invalid record, or a full-length copy that does not verify: nothing in it is trusted.
  if (stagedIsFile) fs::remove(stagedPath);
  return RangeStarts(bounds);
}

// The staged copy must exist before four writers open it at their own offsets. An existing
// copy is neither cut nor extended.
void EnsureStagedFile(const fs::path& stagedPath) {
  fs::create_directories(stagedPath.parent_path());
  if (fs::is_regular_file(fs::status(stagedPath))) return;
  std::ofstream create(stagedPath, std::ios::binary);
  if (!create) ThrowError("Could not create the staged download file.");
}

// Makes the bytes behind the positions durable, then records the positions. A record never
// claims more than what is on disk.
void SaveProgress(const fs::path& stagedPath, const fs::path& recordPath, const RangePositions& positions) {
  FlushFile(stagedPath);
  WriteResumeRecord(recordPath, positions);
}

}  // namespace

bool PrepareParallel(const fs::path& stagedPath, const fs::path& recordPath, const Entry& entry,
                     const ReleaseFiles& files, const TransferContext& transfer) {
  const CancelFlag& cancel = transfer.cancel;
  EnsureNoReparsePoints(recordPath);
  const RangeBounds bounds = RangeBoundaries(entry.size);

  const std::optional<RangePositions> starts =
      StartingPositions(stagedPath, recordPath, entry, bounds, transfer.buffer, cancel);
  if (!starts) return true;

  EnsureStagedFile(stagedPath);
  fs::create_directories(recordPath.parent_path());
  SaveProgress(stagedPath, recordPath, *starts);

  RangeProgress ranges(bounds, *starts, transfer.progress);
  ranges.Announce();

  try {
    RunWorkers(RangeCount, cancel, [&](uint64_t job, const std::atomic<bool>& stop) {
      const int range = static_cast<int>(job);
      const uint64_t start = (*starts)[range];
      const uint64_t end = bounds[range + 1];
      if (start == end) return;
      std::vector<std::byte> rangeBuffer(ReadBufferSize);
      const TransferContext rangeTransfer{
          cancel, &stop, rangeBuffer,
          [&ranges, range](uint64_t position, uint64_t delta) { ranges.Update(range, position, delta); }};
      const UniqueHandle file = OpenStagedCopy(stagedPath);
      if (!DownloadRange(files, entry, file, {start, end}, rangeTransfer)) throw RangeIgnored{};
    });
  } catch (const RangeIgnored&) {
    if (cancel.load()) {
      SaveProgress(stagedPath, recordPath, ranges.positions());
      ThrowError(PausedMessage);
    }
    // Everything before the first unfinished range is present: a single stream resumes there.
    fs::resize_file(stagedPath, FinishedPrefix(bounds, ranges.positions()));
    FlushFile(stagedPath);
    fs::remove(recordPath);
    return false;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      SaveProgress(stagedPath, recordPath, ranges.positions());
    } catch (...) {
      // The record of the start still stands and lags behind the data: the next run fetches
      // those bytes again. The original failure is the one the user needs to see.
    }
    std::rethrow_exception(failure);
  }

  SaveProgress(stagedPath, recordPath, ranges.positions());
  if (!FileMatchesEntry(stagedPath, entry, transfer.buffer, cancel, {})) {
    fs::remove(stagedPath);
    fs::remove(recordPath);
    ThrowError(entry.path + " failed SHA-256 verification. Try the update again.");
  }
  fs::remove(recordPath);
  return true;
}

}  // namespace vexa
