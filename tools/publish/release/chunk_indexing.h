// The chunk index of a file, made while its bytes stream past: the same cut points as the
// launcher's chunker, each chunk hashed as it ends. The builder feeds it the blocks it hashes and
// copies, so a file is still read once; verify feeds it the published file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/chunk_index.h"
#include "core/chunker.h"
#include "tools/publish/layer.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {

// Files of at least this many bytes get a chunk index (vexa-publish build --chunk-threshold).
inline constexpr uint64_t DefaultChunkThreshold = 4194304;

// Called with each chunk's bytes and record as the chunk ends (the packer's way in).
using ChunkSink = std::function<void(std::span<const std::byte> chunk, const ChunkRecord& record)>;

class ChunkIndexer {
 public:
  explicit ChunkIndexer(const ChunkerParameters& parameters = DefaultChunkerParameters);
  // With a sink, each chunk's bytes are also gathered (at most the maximum chunk size) and handed
  // to it as the chunk ends.
  ChunkIndexer(const ChunkerParameters& parameters, ChunkSink sink);

  void Update(std::span<const std::byte> block);
  // The index of every byte fed so far; the indexer is used up.
  ChunkIndex Finish();

 private:
  void EndChunk();

  Chunker chunker_;
  Sha256Stream hash_;
  ChunkIndex index_;
  uint64_t chunkLength_ = 0;
  ChunkSink sink_;
  std::vector<std::byte> chunk_;  // the current chunk's bytes, with a sink
};

}  // namespace vexa::publish
