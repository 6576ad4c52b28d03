/*
 * Turns a file's chunk list and a table of local chunks into ordered copy and fetch steps.
 * PlanDelta looks every chunk up, gives up short local runs between fetches, then walks the chunks
 * once in file order, growing the last step or opening a new one. EnoughLocalBytes and LocalBytes
 * work from byte sums alone, so a caller can give up before planning, and FirstStepToResume picks
 * the entry point into a finished plan.
 */
#include "transfer/delta_plan.h"

#include <algorithm>
#include <cstring>

namespace vexa {

size_t ChunkDigestHash::operator()(const ChunkDigest& digest) const noexcept {
  // The digest is already uniformly spread: its first bytes are a good hash.
  size_t value = 0;
  // The value depends on the width and byte order of size_t, but plans do not: the map is only
  // searched by key, never iterated.
  std::memcpy(&value, digest.data(), sizeof(value));
  return value;
}

// The order of calls decides the source: PrepareDelta adds the staged copy's good chunks first, so
// they win over the same chunks elsewhere.
void LocalChunks::Add(const ChunkDigest& sha256, const LocalChunk& where) { chunks_.try_emplace(sha256, where); }

const LocalChunk* LocalChunks::Find(const ChunkDigest& sha256) const {
  const auto found = chunks_.find(sha256);
  return found == chunks_.end() ? nullptr : &found->second;
}

namespace {

// Where each chunk of the new file comes from: a local chunk, or none (fetched).
std::vector<const LocalChunk*> FindLocal(const ChunkIndex& target, const LocalChunks& local) {
  std::vector<const LocalChunk*> found(target.chunks.size());
  for (size_t i = 0; i < target.chunks.size(); ++i) {
    const LocalChunk* chunk = local.Find(target.chunks[i].sha256);
    // A local chunk with the digest but another length is a different chunk (or a collision).
    found[i] = chunk != nullptr && chunk->length == target.chunks[i].length ? chunk : nullptr;
  }
  return found;
}

// Local runs lying between two fetched chunks and adding up to at most bridgeBytes are fetched too.
void Bridge(const ChunkIndex& target, std::vector<const LocalChunk*>& found, uint64_t bridgeBytes) {
  size_t i = 0;
  const size_t count = found.size();
  // Skip the leading local run: nothing is fetched before it.
  while (i < count && found[i] != nullptr) ++i;
  while (i < count) {
    while (i < count && found[i] == nullptr) ++i;  // a fetched run
    const size_t runStart = i;
    uint64_t runBytes = 0;
    while (i < count && found[i] != nullptr) runBytes += target.chunks[i++].length;
    // A local run that reaches the end of the file stays local, since no fetch follows it. With
    // 65536, a run of 60000 bytes is fetched and one of 70000 is still copied.
    if (i < count && runBytes <= bridgeBytes) {
      std::fill(found.begin() + static_cast<std::ptrdiff_t>(runStart), found.begin() + static_cast<std::ptrdiff_t>(i),
                nullptr);
    }
  }
}

}  // namespace

std::optional<DeltaPlan> PlanDelta(const ChunkIndex& target, const LocalChunks& local, const DeltaOptions& options) {
  if (target.fileSize == 0 || target.chunks.empty()) return std::nullopt;
  std::vector<const LocalChunk*> found = FindLocal(target, local);
  Bridge(target, found, options.bridgeBytes);

  DeltaPlan plan;
  uint64_t position = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const uint32_t length = target.chunks[i].length;
    DeltaStep* last = plan.steps.empty() ? nullptr : &plan.steps.back();
    const LocalChunk* chunk = found[i];
    bool extends = false;
    if (last != nullptr && last->end == position) {
      if (chunk == nullptr) {
        // The limit is tested only when extending, so a single chunk longer than maxRequestBytes
        // still gets a step of its own.
        extends = last->fetch && last->end - last->start + length <= options.maxRequestBytes;
      } else {
        // A copy step from offset 1000 that covers 300 bytes takes only a chunk at offset 1300 of
        // the same source.
        extends = !last->fetch && last->source == chunk->source &&
                  last->sourceOffset + (last->end - last->start) == chunk->offset;
      }
    }
    if (extends) {
      last->end += length;
      ++last->chunkCount;
    } else {
      DeltaStep step;
      step.fetch = chunk == nullptr;
      step.firstChunk = i;
      step.chunkCount = 1;
      step.start = position;
      step.end = position + length;
      if (chunk != nullptr) {
        step.source = chunk->source;
        step.sourceOffset = chunk->offset;
      }
      plan.steps.push_back(step);
    }
    (chunk == nullptr ? plan.fetchedBytes : plan.copiedBytes) += length;
    position += length;
  }
  for (const DeltaStep& step : plan.steps) plan.requests += step.fetch ? 1 : 0;

  // Bridged bytes count as fetched here. At a share of 0.5, a 1000-byte file with 500 to fetch is
  // planned, with 501 it is not.
  if (static_cast<double>(plan.fetchedBytes) > options.wholeFileShare * static_cast<double>(target.fileSize)) {
    return std::nullopt;
  }
  return plan;
}

bool EnoughLocalBytes(uint64_t localBytes, uint64_t fileSize, const DeltaOptions& options) {
  // Bridging is not foreseen, so PlanDelta may still return none after a yes.
  return static_cast<long double>(localBytes) >=
         (1.0L - static_cast<long double>(options.wholeFileShare)) * static_cast<long double>(fileSize);
}

uint64_t LocalBytes(const ChunkIndex& target, const LocalChunks& local) {
  uint64_t bytes = 0;
  for (const ChunkRecord& chunk : target.chunks) {
    const LocalChunk* found = local.Find(chunk.sha256);
    if (found != nullptr && found->length == chunk.length) bytes += chunk.length;
  }
  return bytes;
}

size_t FirstStepToResume(const DeltaPlan& plan, uint64_t stagedLength) {
  // With steps ending at 100 and 250, a staged length of 99 gives step 0, 100 gives 1 and 250
  // gives 2.
  const auto step = std::upper_bound(plan.steps.begin(), plan.steps.end(), stagedLength,
                                     [](uint64_t length, const DeltaStep& s) { return length < s.end; });
  return static_cast<size_t>(step - plan.steps.begin());
}

}  // namespace vexa
