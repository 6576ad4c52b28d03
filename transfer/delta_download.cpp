#include "transfer/delta_download.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "core/packed_frame.h"
#include "transfer/chunk_scan.h"
#include "transfer/download.h"
#include "transfer/fetched_run.h"
#include "transfer/file_request.h"
#include "transfer/run_fetcher.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

// Blocks of the copy's digest queued for its thread at most.
constexpr size_t DigestHeldBytes = 4194304;

uint64_t RegularFileSize(const fs::path& path) {
  try {
    return QueryFileKind(path) == FileKind::Regular ? static_cast<uint64_t>(fs::file_size(path)) : 0;
  } catch (const fs::filesystem_error&) {
    return 0;
  }
}

// Room for the index's longest chunk, which is read whole: the transfer's buffer unless the index
// allows longer chunks.
class ChunkBuffer {
 public:
  ChunkBuffer(const ChunkIndex& index, std::span<std::byte> transferBuffer) : span_(transferBuffer) {
    uint32_t longest = 0;
    for (const ChunkRecord& chunk : index.chunks) longest = std::max(longest, chunk.length);
    if (longest > transferBuffer.size()) {
      own_.resize(longest);
      span_ = own_;
    }
  }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  std::span<std::byte> span() const { return span_; }

 private:
  std::vector<std::byte> own_;
  std::span<std::byte> span_;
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

// What a staged copy left by an earlier attempt holds, each of the index's chunks checked where it
// belongs: the good prefix (hashed into the copy's digest) and the good chunks after it.
struct StagedChunks {
  uint64_t prefix = 0;
  std::vector<ScannedChunk> good;  // every good chunk, the prefix's too
};

StagedChunks CheckStagedChunks(const UniqueHandle& staged, const ChunkIndex& index, uint64_t stagedLength,
                               std::span<std::byte> chunkBuffer, const TransferContext& transfer,
                               DeltaProgress& progress, HashPipeline& digest) {
  StagedChunks found;
  if (stagedLength == 0) return found;
  MoveStagedPosition(staged, 0);
  bool inPrefix = true;
  uint64_t offset = 0;
  for (const ChunkRecord& chunk : index.chunks) {
    if (offset + chunk.length > stagedLength) break;
    transfer.CheckCancelled();
    const std::span<std::byte> bytes = chunkBuffer.first(chunk.length);
    const std::optional<size_t> read = ReadFull(staged, bytes);
    if (!read || *read != bytes.size()) break;
    if (ChunkMatches(bytes, chunk.sha256)) {
      found.good.push_back({chunk.sha256, offset, chunk.length});
      if (inPrefix) {
        digest.Add(bytes);
        found.prefix = offset + chunk.length;
      }
    } else {
      inPrefix = false;  // never flushed, or damaged since: fetched or copied again
    }
    offset += chunk.length;
    progress.Staged(offset);  // bytes checked
  }
  return found;
}

// Where a chunked file's progress stands: reading local files takes the first half of the file's
// share when there is something to read, building the copy the rest.
class DeltaBar {
 public:
  DeltaBar(const TransferContext& transfer, uint64_t size, uint64_t toRead)
      : transfer_(transfer), toRead_(toRead), share_(toRead == 0 ? 0 : size / 2) {}

  void Read(uint64_t bytes) const {
    if (toRead_ == 0) return;
    const long double part = static_cast<long double>(std::min(bytes, toRead_)) / static_cast<long double>(toRead_);
    transfer_.Report(static_cast<uint64_t>(part * static_cast<long double>(share_)), 0);
  }
  DownloadProgress Building() const {
    const uint64_t share = share_;
    const TransferContext& transfer = transfer_;
    return [share, &transfer](uint64_t staged, uint64_t received) {
      transfer.Report(share == 0 ? staged : share + staged / 2, received);
    };
  }

 private:
  const TransferContext& transfer_;
  const uint64_t toRead_;
  const uint64_t share_;
};

// Where a plan stopped, and whether at a fetched run (which, from a packed object, says the packed
// object cannot be used).
struct PlanStop {
  uint64_t at = 0;
  bool atFetchedRun = false;
};

std::optional<PlanStop> FollowPlan(const UniqueHandle& staged, uint32_t stagedSource, const Entry& entry,
                                   const ChunkIndex& index, const RunOrigin& origin, const DeltaPlan& plan,
                                   size_t first, uint64_t from, const std::vector<fs::path>& sources,
                                   const ReleaseFiles& files, const TransferContext& transfer,
                                   std::span<std::byte> chunkBuffer, HashPipeline& digest) {
  const fs::path& stagedPath = sources.at(stagedSource);
  if (first >= plan.steps.size()) return std::nullopt;
  uint64_t position = plan.steps[first].start;
  DeltaProgress progress(transfer.progress, std::max(position, from));
  SourceFiles local(sources);
  StagedWriter writer(staged);

  // Bytes of [at, at + size) are right in the staged copy: the part from `from` on goes to the
  // copy's digest.
  auto done = [&](uint64_t at, std::span<const std::byte> bytes) {
    if (at + bytes.size() <= from) return;
    const uint64_t skip = at < from ? from - at : 0;
    digest.Add(bytes.subspan(static_cast<size_t>(skip)));
  };

  // The last to go: its threads use everything above.
  RunFetcher fetcher(
      plan, first, transfer.cancel,
      [&](const DeltaStep& step, const TransferContext& range) {
        return FetchRun(files, entry, index, origin, step, stagedPath, range, progress);
      },
      origin.packed != nullptr ? PackedRunHeldBytes : RunHeldBytes);

  for (size_t s = first; s < plan.steps.size(); ++s) {
    transfer.CheckCancelled();
    const DeltaStep& step = plan.steps[s];
    if (step.fetch) {
      {
        FetchedRun run = fetcher.Take(s);
        if (!run.usable) return PlanStop{position, true};
        // Written by its fetch; its bytes go to the digest (moved there when all of them are new to it).
        if (step.start >= from) {
          digest.Add(std::move(run.bytes));
        } else {
          done(step.start, run.bytes);
        }
      }
      fetcher.Written(s);
      position = step.end;
      progress.Staged(std::max(position, from));
      continue;
    }
    const bool inPlace = step.source == stagedSource && step.sourceOffset == step.start;
    const UniqueHandle* source = nullptr;
    uint64_t sourcePosition = UINT64_MAX;
    uint64_t sourceOffset = step.sourceOffset;
    for (size_t c = step.firstChunk; c < step.firstChunk + step.chunkCount; ++c) {
      transfer.CheckCancelled();
      const ChunkRecord& chunk = index.chunks[c];
      if (position + chunk.length <= from) {
        // Staged and hashed already, when the earlier attempt's copy was checked.
        position += chunk.length;
        sourceOffset += chunk.length;
        continue;
      }
      if (source == nullptr && (source = local.Open(step.source)) == nullptr) return PlanStop{position};
      if (sourcePosition != sourceOffset && SetFilePosition(*source, sourceOffset) != 0) return PlanStop{position};
      const std::span<std::byte> bytes = chunkBuffer.first(chunk.length);
      const std::optional<size_t> read = ReadFull(*source, bytes);
      if (!read || *read != bytes.size() || !ChunkMatches(bytes, chunk.sha256)) return PlanStop{position};
      sourcePosition = sourceOffset + chunk.length;
      if (!inPlace) writer.Write(position, bytes);
      done(position, bytes);
      position += chunk.length;
      sourceOffset += chunk.length;
      progress.Staged(position);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> FollowDeltaPlan(const UniqueHandle& staged, uint32_t stagedSource, const Entry& entry,
                                        const ChunkIndex& index, const DeltaPlan& plan, size_t first, uint64_t from,
                                        const std::vector<fs::path>& sources, const ReleaseFiles& files,
                                        const TransferContext& transfer, HashPipeline& digest) {
  const std::optional<PlanStop> stop =
      FollowPlan(staged, stagedSource, entry, index, RunOrigin{}, plan, first, from, sources, files, transfer,
                 ChunkBuffer(index, transfer.buffer).span(), digest);
  return stop ? std::optional<uint64_t>(stop->at) : std::nullopt;
}

bool PrepareDelta(const FileUpdate& update, ChunkSources& chunkSources, const ReleaseFiles& files,
                  const TransferContext& transfer, DeltaAttempts& attempts) {
  const Entry& entry = *update.entry;
  if (attempts.wholeFile) return false;
  bool packed = !attempts.rawOnly && entry.packed && entry.packed->index;
  if (!entry.chunks && !packed && !attempts.packedIndex) return false;
  transfer.CheckCancelled();
  const fs::path stagedPath(update.stagedPath);
  const uint64_t stagedLength = RegularFileSize(stagedPath);
  // A copy longer than the file is checked (and replaced) by the whole-file path.
  if (stagedLength > entry.size) return false;

  // From the file's raw bytes, the most the staged copy and the local files could give is their
  // size: when that is not half the file (none at all, say), the file goes whole and its index is
  // not even fetched. From a packed object every byte fetched is a saving, a fresh install too.
  std::vector<fs::path> sources = chunkSources.SourcesOf(update);
  uint64_t available = stagedLength;
  for (const fs::path& source : sources) available += RegularFileSize(source);
  const bool enoughLocal = EnoughLocalBytes(available, entry.size);
  if (packed && !attempts.packedIndex) {
    attempts.packedIndex = FetchPackedIndex(files, entry, transfer);
    if (!attempts.packedIndex) {
      attempts.rawOnly = true;  // no usable packed index: the raw bytes
      packed = false;
    }
  }
  if (!packed && !enoughLocal) return false;
  // The chunks: from the packed index once it is here (the same cut as the raw index's).
  if (!attempts.packedIndex && !attempts.index) {
    attempts.index = FetchChunkIndex(files, entry, transfer);
    if (!attempts.index) {
      attempts.wholeFile = true;
      return false;
    }
  }
  const ChunkIndex& index = attempts.packedIndex ? attempts.packedIndex->chunks : attempts.index->index;
  const RunOrigin origin = packed ? RunOrigin{&*entry.packed, &*attempts.packedIndex} : RunOrigin{};
  const uint32_t stagedSource = static_cast<uint32_t>(sources.size());
  sources.push_back(stagedPath);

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
  auto handOver = [&](uint64_t goodPrefix) {
    CutStagedCopy(file, goodPrefix);
    dropIfEmpty();
    attempts.wholeFile = true;
    return false;
  };

  // The copy's digest, fed in file order on a thread of its own; it outlives the pipeline.
  Sha256 whole;
  {
    HashPipeline digest([&whole](std::span<const std::byte> block) { whole.Update(block.data(), block.size()); },
                        DigestHeldBytes);
    std::optional<PlanStop> stopped;
    try {
      const ChunkBuffer chunkBuffer(index, transfer.buffer);

      // Reading: what the staged copy holds, then the local files not read yet.
      const ChunkSources::SizeOf sizeOf = [](const fs::path& path) { return RegularFileSize(path); };
      const DeltaBar bar(transfer, entry.size,
                         stagedLength + chunkSources.BytesToScan(update, index.parameters, sizeOf));
      const DownloadProgress building = bar.Building();
      const DownloadProgress checked = [&bar](uint64_t position, uint64_t) { bar.Read(position); };
      DeltaProgress checking(checked, 0);
      const StagedChunks staged = CheckStagedChunks(file, index, stagedLength, chunkBuffer.span(), transfer, checking, digest);

      if (staged.prefix < entry.size) {
        // The staged copy's good chunks come first: where they lie, nothing needs writing.
        LocalChunks local;
        for (const ScannedChunk& chunk : staged.good) {
          local.Add(chunk.sha256, LocalChunk{stagedSource, chunk.offset, chunk.length});
        }
        // What is known first: when it and everything a scan could still find (at most the size of
        // the files to read) cannot make half the file, the raw bytes come whole without reading
        // them; from a packed object, the local files are read only when they could give as much.
        chunkSources.Find(update, index, {}, {}, local);
        const uint64_t toScan = chunkSources.BytesToScan(update, index.parameters, sizeOf);
        const bool worthScanning = EnoughLocalBytes(LocalBytes(index, local) + toScan, entry.size);
        if (!worthScanning && !packed) return handOver(staged.prefix);
        if (toScan != 0 && (worthScanning || enoughLocal)) {
          const ChunkSources::Scan scan = [&](const fs::path& path, const ChunkerParameters& parameters,
                                              const ScanProgress& progress) {
            return ScanChunks(path, parameters, transfer, progress);
          };
          chunkSources.Find(update, index, scan, [&](uint64_t read) { bar.Read(stagedLength + read); }, local);
        }
        // From a packed object the plan never turns to the whole file: its missing chunks packed are
        // never more than the packed object.
        DeltaOptions options;
        if (packed) {
          options.wholeFileShare = 1.0;
          options.maxRequestBytes = PackedRunBytes;
        }
        const std::optional<DeltaPlan> plan = PlanDelta(index, local, options);
        if (!plan || plan->steps.empty()) return handOver(staged.prefix);
        const TransferContext build{transfer.cancel, transfer.stop, transfer.buffer, building};
        stopped = FollowPlan(file, stagedSource, entry, index, origin, *plan, FirstStepToResume(*plan, staged.prefix),
                             staged.prefix, sources, files, build, chunkBuffer.span(), digest);
      }
      if (!stopped) digest.Finish();
    } catch (...) {
      dropIfEmpty();
      throw;
    }
    if (stopped && packed && stopped->atFetchedRun) {
      // Something is wrong with the packed object: the rest comes from the file's raw bytes, from the
      // good prefix on.
      CutStagedCopy(file, stopped->at);
      file.reset();
      attempts.rawOnly = true;
      return PrepareDelta(update, chunkSources, files, transfer, attempts);
    }
    if (stopped) return handOver(stopped->at);
  }
  if (FinishHexDigest(whole) == entry.sha256) {
    FlushFile(file);
    return true;
  }
  file.reset();
  fs::remove(stagedPath);
  attempts.wholeFile = true;
  throw TransferFault(FaultKind::DigestMismatch, entry.path + " failed SHA-256 verification. Try the update again.");
}

}  // namespace vexa
