#include "transfer/delta_download.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "net/http_client.h"
#include "net/request_rules.h"
#include "transfer/chunk_scan.h"
#include "transfer/download.h"
#include "transfer/index_fetch.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

bool IsRegularFile(const fs::path& path) {
  try {
    return QueryFileKind(path) == FileKind::Regular;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

bool ChunkMatches(std::span<const std::byte> bytes, const ChunkDigest& expected) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return FinishDigest(hash) == expected;
}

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

// The body of one fetched run, every chunk checked; empty `usable` when the run cannot be used.
struct FetchedRun {
  bool usable = false;
  std::vector<std::byte> bytes;
};

FetchedRun FetchRun(const ReleaseFiles& files, const Entry& entry, const ChunkIndex& index, const DeltaStep& step,
                    const TransferContext& transfer, DeltaProgress& progress) {
  HttpResponse response = files.Get(entry, step.start, step.end, transfer);
  if (response.status() == 200) {
    response.Close();  // the server ignores ranges; its body is not read
    return {};
  }
  if (response.status() != 206) ThrowHttpStatusError(response.status(), entry.path);
  const std::optional<std::wstring> range = response.ContentRange();
  if (!range || !EqualsIgnoringAsciiCase(*range, ExpectedContentRange(step.start, step.end, entry.size))) return {};

  FetchedRun run{true, std::vector<std::byte>(static_cast<size_t>(step.end - step.start))};
  size_t received = 0;
  for (;;) {
    transfer.CheckCancelled();
    if (received == run.bytes.size()) {
      std::byte extra{};
      if (response.Read(&extra, 1) != 0) {
        ThrowError("The download server returned more data than expected for " + entry.path + ".");
      }
      break;
    }
    const size_t read =
        response.Read(run.bytes.data() + received, std::min(run.bytes.size() - received, ReadBufferSize));
    if (read == 0) ThrowError("The download was interrupted. Retry to continue.");
    received += read;
    progress.Received(read);
  }

  size_t offset = 0;
  for (size_t c = step.firstChunk; c < step.firstChunk + step.chunkCount; ++c) {
    const ChunkRecord& chunk = index.chunks[c];
    if (!ChunkMatches(std::span(run.bytes).subspan(offset, chunk.length), chunk.sha256)) return {};
    offset += chunk.length;
  }
  return run;
}

// Fetches the plan's runs in file order on up to DeltaRequestsInFlight threads of its own, as far
// ahead of the writer as DeltaHeldBytes allow: the runs being fetched and those fetched but not
// yet written never add up to more (one run alone may). Going out of scope stops the requests
// still running and waits for them.
class RangeFetcher {
 public:
  using Fetch = std::function<FetchedRun(const DeltaStep& step, const TransferContext& transfer)>;

  RangeFetcher(const DeltaPlan& plan, size_t first, const CancelFlag& cancel, Fetch fetch)
      : plan_(plan), transfer_{cancel, &stop_, {}, {}}, fetch_(std::move(fetch)) {
    for (size_t s = first; s < plan.steps.size(); ++s) {
      if (plan.steps[s].fetch) order_.push_back(s);
    }
    const size_t threads = std::min(order_.size(), DeltaRequestsInFlight);
    try {
      for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  RangeFetcher(const RangeFetcher&) = delete;
  RangeFetcher& operator=(const RangeFetcher&) = delete;
  ~RangeFetcher() { Stop(); }

  // The run of fetch step s once it has arrived, asked for in file order; raises its failure.
  // An unusable run (or a failure) stops further requests. Written(s) gives its room back.
  FetchedRun Take(size_t s) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.contains(s) || (stopping_ && !Requested(s)); });
    const auto found = done_.find(s);
    if (found == done_.end()) return {};  // never requested: stopped before
    Result result = std::move(found->second);
    done_.erase(found);
    if (result.failure) std::rethrow_exception(result.failure);
    return std::move(result.run);
  }

  void Written(size_t s) {
    {
      std::lock_guard lock(mutex_);
      held_ -= Length(s);
    }
    changed_.notify_all();
  }

 private:
  struct Result {
    FetchedRun run;
    std::exception_ptr failure;
  };

  uint64_t Length(size_t s) const { return plan_.steps[s].end - plan_.steps[s].start; }
  bool Requested(size_t s) const {
    const auto requested = order_.begin() + static_cast<std::ptrdiff_t>(next_);
    return std::find(order_.begin(), requested, s) != requested;
  }

  void Work() {
    for (;;) {
      size_t s = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stopping_ || next_ == order_.size() || held_ == 0 ||
                 held_ + Length(order_[next_]) <= DeltaHeldBytes;
        });
        if (stopping_ || next_ == order_.size()) return;
        s = order_[next_++];
        held_ += Length(s);
      }
      Result result;
      try {
        result.run = fetch_(plan_.steps[s], transfer_);
      } catch (...) {
        result.failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        // The writer stops at a failure or an unusable run: nothing after it is needed.
        if (result.failure || !result.run.usable) stopping_ = true;
        done_.emplace(s, std::move(result));
      }
      changed_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_ = true;
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  const DeltaPlan& plan_;
  std::atomic<bool> stop_{false};
  const TransferContext transfer_;
  const Fetch fetch_;
  std::vector<size_t> order_;  // the fetch steps from the first one on

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;    // into order_: the next run to request
  uint64_t held_ = 0;  // bytes of the runs requested and not yet written
  bool stopping_ = false;
  std::map<size_t, Result> done_;  // by step
  std::vector<std::thread> threads_;
};

// The local files, each opened for reading when a run is first copied from it.
class SourceFiles {
 public:
  explicit SourceFiles(const std::vector<fs::path>& paths) : paths_(paths), files_(paths.size()) {}

  // None when the source cannot be opened.
  const UniqueHandle* Open(uint32_t source) {
    if (source >= paths_.size()) return nullptr;
    if (!files_[source]) {
      WinError error = 0;
      files_[source] = OpenSharedRead(paths_[source], error);
      if (!files_[source]) return nullptr;
    }
    return &files_[source];
  }

 private:
  const std::vector<fs::path>& paths_;
  std::vector<UniqueHandle> files_;
};

}  // namespace

std::optional<uint64_t> FollowDeltaPlan(const UniqueHandle& staged, const Entry& entry, const ChunkIndex& index,
                                        const DeltaPlan& plan, size_t first, const std::vector<fs::path>& sources,
                                        const ReleaseFiles& files, const TransferContext& transfer) {
  if (first >= plan.steps.size()) return std::nullopt;
  uint64_t position = plan.steps[first].start;
  DeltaProgress progress(transfer.progress, position);
  SourceFiles local(sources);

  // A copied chunk is read whole: the transfer's buffer unless the index allows longer chunks.
  uint32_t longest = 0;
  for (const ChunkRecord& chunk : index.chunks) longest = std::max(longest, chunk.length);
  std::vector<std::byte> ownBuffer(longest > transfer.buffer.size() ? longest : 0);
  const std::span<std::byte> chunkBuffer = ownBuffer.empty() ? transfer.buffer : std::span<std::byte>(ownBuffer);

  // The last to go: its threads use everything above.
  RangeFetcher fetcher(plan, first, transfer.cancel, [&](const DeltaStep& step, const TransferContext& range) {
    return FetchRun(files, entry, index, step, range, progress);
  });

  for (size_t s = first; s < plan.steps.size(); ++s) {
    transfer.CheckCancelled();
    const DeltaStep& step = plan.steps[s];
    if (step.fetch) {
      {
        const FetchedRun run = fetcher.Take(s);
        if (!run.usable) return position;
        WriteStagedBlock(staged, run.bytes);
      }
      fetcher.Written(s);
      position = step.end;
      progress.Staged(position);
      continue;
    }
    const UniqueHandle* source = local.Open(step.source);
    if (source == nullptr || SetFilePosition(*source, step.sourceOffset) != 0) return position;
    for (size_t c = step.firstChunk; c < step.firstChunk + step.chunkCount; ++c) {
      transfer.CheckCancelled();
      const ChunkRecord& chunk = index.chunks[c];
      const std::span<std::byte> bytes = chunkBuffer.first(chunk.length);
      const std::optional<size_t> read = ReadFull(*source, bytes);
      if (!read || *read != bytes.size() || !ChunkMatches(bytes, chunk.sha256)) return position;
      WriteStagedBlock(staged, bytes);
      position += chunk.length;
      progress.Staged(position);
    }
  }
  return std::nullopt;
}

bool PrepareDelta(const FileUpdate& update, const std::vector<std::wstring>& removedFiles, const ReleaseFiles& files,
                  const TransferContext& transfer) {
  const Entry& entry = *update.entry;
  if (!entry.chunks) return false;
  transfer.CheckCancelled();
  const fs::path stagedPath(update.stagedPath);
  const uint64_t stagedLength =
      QueryFileKind(stagedPath) == FileKind::Regular ? static_cast<uint64_t>(fs::file_size(stagedPath)) : 0;
  // A complete copy is verified (and kept, or fetched again) by the whole-file path.
  if (stagedLength >= entry.size) return false;

  // Without a local file that might hold chunks the index is not even fetched.
  std::vector<fs::path> sources;
  sources.emplace_back(update.localPath);
  for (const std::wstring& removed : removedFiles) sources.emplace_back(removed);
  if (std::none_of(sources.begin(), sources.end(), IsRegularFile)) return false;
  const std::optional<ChunkIndex> index = FetchChunkIndex(files, entry, transfer);
  if (!index) return false;
  const std::optional<DeltaPlan> plan = PlanDelta(*index, ScanLocalChunks(sources, *index, transfer));
  if (!plan || plan->steps.empty()) return false;

  // The staged copy grows from the start: an interrupted delta goes on with the step that holds
  // its first missing byte.
  const size_t first = FirstStepToResume(*plan, stagedLength);
  const uint64_t start = first < plan->steps.size() ? plan->steps[first].start : entry.size;
  if (stagedPath.has_parent_path()) fs::create_directories(stagedPath.parent_path());
  bool created = false;
  UniqueHandle file = OpenOrCreateStagedCopy(stagedPath, created);
  // A copy created here that holds nothing when this ends goes again, as after a failed download.
  auto dropIfEmpty = [&] {
    uint64_t length = 0;
    if (created && ReadFileLength(file, length) == 0 && length == 0) {
      file.reset();
      DeleteFileQuietly(stagedPath);
    }
  };
  std::optional<uint64_t> stopped;
  try {
    CutStagedCopy(file, start);
    transfer.Report(start, 0);
    stopped = FollowDeltaPlan(file, entry, *index, *plan, first, sources, files, transfer);
  } catch (...) {
    dropIfEmpty();
    throw;
  }
  if (stopped) {
    CutStagedCopy(file, *stopped);
    dropIfEmpty();
    return false;
  }

  if (FileMatchesEntry(file, entry, transfer.buffer, transfer.cancel)) {
    FlushFile(file);
    return true;
  }
  file.reset();
  fs::remove(stagedPath);
  ThrowError(entry.path + " failed SHA-256 verification. Try the update again.");
}

}  // namespace vexa
