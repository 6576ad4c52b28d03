#include "tools/publish/release/chunk_reuse.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chunk_index.h"
#include "core/errors.h"
#include "core/text.h"
#include "transfer/delta_plan.h"
#include "tools/publish/release/chunk_indexing.h"
#include "tools/publish/release/packed_check.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// An index object of a release, checked against the name its entry gives it; none when it is
// missing or not what the name says (a launcher then fetches the whole file).
std::optional<ChunkIndex> ReadIndex(const ReleaseSource& source, const ChunkIndexName& name, uint64_t fileSize) {
  std::string problem;
  const std::optional<std::string> bytes = ReadNamedObject(source, name, "chunk index", problem);
  if (!bytes) return std::nullopt;
  std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(bytes->data(), bytes->size())));
  if (!index || index->fileSize != fileSize) return std::nullopt;
  return index;
}

// The chunks of the older release's files, cut with given parameters, each file worked out once.
class OlderChunks {
 public:
  OlderChunks(const CheckedRelease& from, const ReleaseSource& source) : from_(from), source_(source) {}

  const std::vector<ChunkRecord>& Of(const Entry& entry, const ChunkerParameters& parameters) {
    auto [known, added] = chunks_.try_emplace(ToLowerAscii(entry.path));
    if (!added) return known->second;
    if (entry.chunks) {
      if (std::optional<ChunkIndex> index = ReadIndex(source_, *entry.chunks, entry.size);
          index && index->parameters == parameters) {
        known->second = std::move(index->chunks);
        return known->second;
      }
    }
    ChunkIndexer indexer(parameters);
    const std::string location = ReleaseFileLocation(entry.path, from_.release.usesClientDirectory);
    if (!source_.ReadFile(location, [&](std::span<const std::byte> block) { indexer.Update(block); })) {
      ThrowError("The previous release's file " + Quoted(location) + " cannot be read at " + source_.Describe() + ".");
    }
    known->second = indexer.Finish().chunks;
    return known->second;
  }

 private:
  const CheckedRelease& from_;
  const ReleaseSource& source_;
  std::map<std::string, std::vector<ChunkRecord>> chunks_;
};

// The local files a changed file's chunks may come from: whether they could give enough of it for
// a plan (the launcher reads them, and fetches a raw index, only then), and their chunks, cut once
// while the parameters asked for stay the same (the raw and the packed index of a release share
// theirs).
class LocalSources {
 public:
  LocalSources(OlderChunks& older, const Entry& entry, std::vector<const Entry*> sources)
      : older_(older), sources_(std::move(sources)) {
    uint64_t available = 0;
    for (const Entry* source : sources_) available += source->size;
    enough_ = EnoughLocalBytes(available, entry.size);
  }

  bool enough() const { return enough_; }

  // Their chunks cut with the parameters; none when they could not give enough.
  const LocalChunks& Chunks(const ChunkerParameters& parameters) {
    if (!enough_ || (parameters_ && *parameters_ == parameters)) return chunks_;
    chunks_ = LocalChunks{};
    for (uint32_t k = 0; k < sources_.size(); ++k) {
      uint64_t offset = 0;
      for (const ChunkRecord& chunk : older_.Of(*sources_[k], parameters)) {
        chunks_.Add(chunk.sha256, LocalChunk{k, offset, chunk.length});
        offset += chunk.length;
      }
    }
    parameters_ = parameters;
    return chunks_;
  }

 private:
  OlderChunks& older_;
  std::vector<const Entry*> sources_;
  bool enough_ = false;
  std::optional<ChunkerParameters> parameters_;
  LocalChunks chunks_;
};

// What a launcher that reads packed objects downloads of a file: the packed index, then the packed
// bytes of the runs its plan fetches (every chunk it does not hold, the plan never turning to the
// whole file: the local chunks only where the local files could give half of it). A packed index
// it cannot use sends it the raw way (rawBytes) after it.
uint64_t PackedDeltaBytes(const Entry& entry, const ReleaseSource& toSource, LocalSources& local, uint64_t rawBytes) {
  if (!entry.packed || !entry.packed->index) return rawBytes;
  std::string problem;
  const std::optional<PackedIndex> index = ReadPackedIndex(toSource, *entry.packed, entry.size, problem);
  if (!index) return entry.packed->index->size + rawBytes;
  DeltaOptions options;
  options.wholeFileShare = 1.0;
  const std::optional<DeltaPlan> plan = PlanDelta(ChunksOf(*index), local.Chunks(index->parameters), options);
  if (!plan) return entry.packed->index->size + entry.packed->size;
  const std::vector<uint64_t> offsets = PackedOffsets(*index);
  uint64_t fetched = entry.packed->index->size;
  for (const DeltaStep& step : plan->steps) {
    if (step.fetch) fetched += offsets[step.firstChunk + step.chunkCount] - offsets[step.firstChunk];
  }
  return fetched;
}

}  // namespace

void PredictChunkReuse(ReleaseDiff& diff, const CheckedRelease& from, const ReleaseSource& fromSource,
                       const CheckedRelease& to, const ReleaseSource& toSource) {
  // The files a player of the older release holds that the newer one drops, in the list's order.
  std::vector<const Entry*> dropped;
  for (const auto& [key, entry] : from.release.entries) {
    if (!to.release.entries.contains(key)) dropped.push_back(&entry);
  }
  OlderChunks older(from, fromSource);
  for (const FileChange& change : diff.changes) {
    if (!change.downloaded) continue;
    const std::string key = ToLowerAscii(change.path);
    const Entry& entry = to.release.entries.at(key);
    if (!entry.chunks) continue;
    std::vector<const Entry*> sources;
    if (const auto old = from.release.entries.find(key); old != from.release.entries.end()) sources.push_back(&old->second);
    sources.insert(sources.end(), dropped.begin(), dropped.end());
    if (sources.empty()) continue;

    LocalSources local(older, entry, std::move(sources));

    // The figures of a launcher that reads packed objects replace the whole packed file's.
    const uint64_t packedWhole = PackedWholeBytes(entry);
    if (!local.enough()) {
      // Local files smaller than half the file: fetched whole, its raw index not even fetched.
      diff.packedDownloadedBytes += PackedDeltaBytes(entry, toSource, local, entry.size) - packedWhole;
      continue;
    }
    const std::optional<ChunkIndex> index = ReadIndex(toSource, *entry.chunks, entry.size);
    if (!index) {
      // The launcher fetches the index, refuses it and downloads the whole file.
      diff.downloadedBytes += entry.chunks->size;
      diff.packedDownloadedBytes += PackedDeltaBytes(entry, toSource, local, entry.chunks->size + entry.size) - packedWhole;
      continue;
    }
    const std::optional<DeltaPlan> plan = PlanDelta(*index, local.Chunks(index->parameters));
    diff.downloadedBytes += entry.chunks->size;
    const uint64_t rawBytes = entry.chunks->size + (plan ? plan->fetchedBytes : entry.size);
    diff.packedDownloadedBytes += PackedDeltaBytes(entry, toSource, local, rawBytes) - packedWhole;
    if (!plan) continue;
    diff.downloadedBytes -= entry.size - plan->fetchedBytes;
    ++diff.chunkedFiles;
    diff.chunkedFileBytes += entry.size;
    diff.chunkedFetchedBytes += plan->fetchedBytes;
    diff.chunkedRequests += plan->requests;
  }
}

}  // namespace vexa::publish
