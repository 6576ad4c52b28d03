#include "transfer/parallel_download.h"

#include <chrono>
#include <exception>
#include <functional>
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
// that is also held while the caller's progress callback runs. With a periodic schedule, the
// report that makes a record due saves one outside that lock (one save at a time, each with
// positions no older than the one before).
class RangeProgress {
 public:
  using Save = std::function<void(const RangePositions&)>;

  RangeProgress(const RangeBounds& bounds, const RangePositions& positions,
                const DownloadProgress& progress, RecordSchedule schedule = {}, Save save = {})
      : positions_(positions), done_(BytesDone(bounds, positions)), progress_(progress), schedule_(schedule),
        save_(std::move(save)), lastSave_(std::chrono::steady_clock::now()) {}

  void Announce() {
    std::lock_guard lock(mutex_);
    if (progress_) progress_(done_, 0);
  }

  void Update(int range, uint64_t position, uint64_t delta) {
    {
      std::lock_guard lock(mutex_);
      done_ = done_ + position - positions_[range];
      positions_[range] = position;
      if (progress_) progress_(done_, delta);
      sinceSave_ += delta;
    }
    if (schedule_.periodic() && save_) SaveWhenDue();
  }

  RangePositions positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
  }

 private:
  // The range that finds a record due saves it, then looks again: progress that the other
  // ranges reported while it saved (they do not wait for it) is recorded by it as well.
  void SaveWhenDue() {
    std::unique_lock saving(saveMutex_, std::try_to_lock);
    if (!saving.owns_lock()) return;  // another range is saving a record right now
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      RangePositions positions;
      {
        std::lock_guard lock(mutex_);
        const bool bytesDue = schedule_.everyBytes > 0 && sinceSave_ >= schedule_.everyBytes;
        const bool timeDue = schedule_.every.count() > 0 && now - lastSave_ >= schedule_.every;
        if (!bytesDue && !timeDue) return;
        positions = positions_;
        sinceSave_ = 0;
      }
      lastSave_ = now;
      try {
        save_(positions);
      } catch (...) {
        // The record on disk still claims no more than is there; the download goes on, and the
        // record written when it stops reports a disk that keeps failing.
        return;
      }
    }
  }

  mutable std::mutex mutex_;
  RangePositions positions_;
  uint64_t done_;
  const DownloadProgress& progress_;
  const RecordSchedule schedule_;
  const Save save_;
  std::mutex saveMutex_;                            // held while a periodic record is saved
  std::chrono::steady_clock::time_point lastSave_;  // under saveMutex_
  uint64_t sinceSave_ = 0;                          // under mutex_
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

// The same while the ranges still write: the copy is flushed through a handle that shares it with
// them (flushing one handle flushes all of the file's written bytes).
void SaveProgressWhileWriting(const fs::path& stagedPath, const fs::path& recordPath,
                              const RangePositions& positions) {
  FlushFile(OpenStagedCopy(stagedPath));
  WriteResumeRecord(recordPath, positions);
}

}  // namespace

bool PrepareParallel(const fs::path& stagedPath, const fs::path& recordPath, const Entry& entry,
                     const ReleaseFiles& files, const TransferContext& transfer, RecordSchedule schedule) {
  const CancelFlag& cancel = transfer.cancel;
  EnsureNoReparsePoints(recordPath);
  const RangeBounds bounds = RangeBoundaries(entry.size);

  const std::optional<RangePositions> starts =
      StartingPositions(stagedPath, recordPath, entry, bounds, transfer.buffer, cancel);
  if (!starts) return true;

  EnsureStagedFile(stagedPath);
  fs::create_directories(recordPath.parent_path());
  SaveProgress(stagedPath, recordPath, *starts);

  RangeProgress ranges(bounds, *starts, transfer.progress, schedule,
                       [&](const RangePositions& positions) {
                         SaveProgressWhileWriting(stagedPath, recordPath, positions);
                       });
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
    throw TransferFault(FaultKind::DigestMismatch,
                        entry.path + " failed SHA-256 verification. Try the update again.");
  }
  fs::remove(recordPath);
  return true;
}

}  // namespace vexa
