#include "transfer/delta_download.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <span>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "net/http_client.h"
#include "net/request_rules.h"
#include "transfer/chunk_scan.h"
#include "transfer/index_fetch.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

// The whole-file download's messages.
constexpr char OpenMessage[] = "Could not open the download file";
constexpr char SaveMessage[] = "Could not save the download. Check permissions and free space";

void SetStagedLength(const UniqueHandle& file, uint64_t length) {
  if (const WinError error = SetFileLength(file, length); error != 0) ThrowWindowsErrorCode(OpenMessage, error);
}

void WriteBlock(const UniqueHandle& file, std::span<const std::byte> block) {
  size_t written = 0;
  if (const WinError error = WriteOnce(file, block, written); error != 0) ThrowWindowsErrorCode(SaveMessage, error);
  if (written != block.size()) ThrowWindowsErrorCode(SaveMessage, DiskFullError);
}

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

// The ranges under way, oldest first. Going out of scope sets the stop flag the ranges were
// given and waits for the ones still running.
class FetchWindow {
 public:
  explicit FetchWindow(std::atomic<bool>& stop) : stop_(stop) {}
  FetchWindow(const FetchWindow&) = delete;
  FetchWindow& operator=(const FetchWindow&) = delete;
  ~FetchWindow() {
    stop_ = true;
    runs_.clear();  // each waits for its request
  }

  size_t size() const { return runs_.size(); }
  void Add(std::future<FetchedRun> run) { runs_.push_back(std::move(run)); }
  // The oldest run, once it has arrived; raises its failure.
  FetchedRun Next() {
    std::future<FetchedRun> run = std::move(runs_.front());
    runs_.pop_front();
    return run.get();
  }

 private:
  std::atomic<bool>& stop_;
  std::deque<std::future<FetchedRun>> runs_;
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

  std::atomic<bool> stop{false};
  const TransferContext rangeTransfer{transfer.cancel, &stop, {}, {}};
  FetchWindow window(stop);  // the last to go: the ranges use everything above
  size_t nextFetch = first;
  auto requestMore = [&] {
    while (window.size() < DeltaRequestsInFlight && nextFetch < plan.steps.size()) {
      const DeltaStep& step = plan.steps[nextFetch++];
      if (!step.fetch) continue;
      window.Add(std::async(std::launch::async, [&] {
        return FetchRun(files, entry, index, step, rangeTransfer, progress);
      }));
    }
  };
  requestMore();

  for (size_t s = first; s < plan.steps.size(); ++s) {
    transfer.CheckCancelled();
    const DeltaStep& step = plan.steps[s];
    if (step.fetch) {
      {
        const FetchedRun run = window.Next();
        if (!run.usable) return position;
        WriteBlock(staged, run.bytes);
      }
      position = step.end;
      progress.Staged(position);
      requestMore();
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
      WriteBlock(staged, bytes);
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
  WinError error = 0;
  UniqueHandle file = OpenOrCreateSharedReadWrite(stagedPath, created, error);
  if (!file) ThrowWindowsErrorCode(OpenMessage, error);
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
    SetStagedLength(file, start);
    transfer.Report(start, 0);
    stopped = FollowDeltaPlan(file, entry, *index, *plan, first, sources, files, transfer);
  } catch (...) {
    dropIfEmpty();
    throw;
  }
  if (stopped) {
    SetStagedLength(file, *stopped);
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
