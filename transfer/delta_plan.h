// Which bytes of a new file a player already holds and which must be fetched: the plan that builds
// a release file from the start to its end out of local chunks and single-range requests, from the
// file's chunk index and the chunks found in local files. The launcher follows it; vexa-publish's
// diff predicts downloads with it, so both count the same bytes. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/chunk_index.h"
#include "transfer/layer.h"

namespace vexa {

// Where the bytes of a chunk lie in a local file.
struct LocalChunk {
  uint32_t source = 0;  // which local file, in the caller's numbering
  uint64_t offset = 0;  // where the chunk starts in it
  uint32_t length = 0;

  friend bool operator==(const LocalChunk&, const LocalChunk&) = default;
};

struct ChunkDigestHash {
  size_t operator()(const ChunkDigest& digest) const noexcept;
};

// The chunks found in the local files, by SHA-256; the first place found is kept.
class LocalChunks {
 public:
  // Adds a chunk unless one with the same digest is known already.
  void Add(const ChunkDigest& sha256, const LocalChunk& where);
  const LocalChunk* Find(const ChunkDigest& sha256) const;
  size_t size() const { return chunks_.size(); }

 private:
  std::unordered_map<ChunkDigest, LocalChunk, ChunkDigestHash> chunks_;
};

// One step of the plan: a run of consecutive chunks of the new file, either copied from one local
// file (where they are also consecutive) or fetched with one single-range request.
struct DeltaStep {
  bool fetch = false;
  size_t firstChunk = 0;  // index into the new file's ChunkIndex::chunks
  size_t chunkCount = 0;
  uint64_t start = 0;  // bytes [start, end) of the new file
  uint64_t end = 0;
  uint32_t source = 0;        // copy only: the local file
  uint64_t sourceOffset = 0;  // copy only: where the run starts in it

  friend bool operator==(const DeltaStep&, const DeltaStep&) = default;
};

struct DeltaOptions {
  // Local chunks between two fetched runs are fetched as well when they add up to at most this many
  // bytes: one request instead of two, for a few KiB more.
  uint64_t bridgeBytes = 65536;
  // A request asks for at most this many bytes (a run is split at chunk boundaries), so that a few
  // requests in flight can be held in memory and written in order.
  uint64_t maxRequestBytes = 4194304;
  // The whole file is downloaded instead when more than this share of it would be fetched.
  double wholeFileShare = 0.5;
};

struct DeltaPlan {
  std::vector<DeltaStep> steps;  // in file order, covering [0, fileSize) without gaps
  uint64_t fetchedBytes = 0;
  uint64_t copiedBytes = 0;
  size_t requests = 0;  // fetch steps
};

// The plan for the new file, or none when the whole file should be downloaded instead (more than
// wholeFileShare of it to fetch, or an empty file). Deterministic: the same index, chunks and
// options give the same plan on every platform.
std::optional<DeltaPlan> PlanDelta(const ChunkIndex& target, const LocalChunks& local,
                                   const DeltaOptions& options = {});

// Whether local chunks adding up to localBytes could give enough of a file of fileSize bytes for a
// plan to be followed: PlanDelta fetches the whole file above options.wholeFileShare of it.
bool EnoughLocalBytes(uint64_t localBytes, uint64_t fileSize, const DeltaOptions& options = {});

// Bytes of the new file whose chunks local holds (with the same length): what a plan could copy.
uint64_t LocalBytes(const ChunkIndex& target, const LocalChunks& local);

// The first step to carry out when the staged copy already holds its first stagedLength bytes of
// the plan's output: the step holding the first byte not yet staged (steps.size() when all are).
// A step partly staged is done again from its start.
size_t FirstStepToResume(const DeltaPlan& plan, uint64_t stagedLength);

}  // namespace vexa
