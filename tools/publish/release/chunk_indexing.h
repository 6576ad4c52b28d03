// The chunk index of a file, made while its bytes stream past: the same cut points as the
// launcher's chunker, each chunk hashed as it ends. The builder feeds it the blocks it hashes and
// copies, so a file is still read once; verify feeds it the published file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/chunk_index.h"
#include "core/chunker.h"
#include "tools/publish/layer.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {

// Files of at least this many bytes get a chunk index (vexa-publish build --chunk-threshold).
inline constexpr uint64_t DefaultChunkThreshold = 4194304;

class ChunkIndexer {
 public:
  explicit ChunkIndexer(const ChunkerParameters& parameters = DefaultChunkerParameters);

  void Update(std::span<const std::byte> block);
  // The index of every byte fed so far; the indexer is used up.
  ChunkIndex Finish();

 private:
  Chunker chunker_;
  Sha256Stream hash_;
  ChunkIndex index_;
  uint64_t chunkLength_ = 0;
};

}  // namespace vexa::publish
