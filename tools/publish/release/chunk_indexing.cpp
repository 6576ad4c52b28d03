#include "tools/publish/release/chunk_indexing.h"

namespace vexa::publish {

ChunkIndexer::ChunkIndexer(const ChunkerParameters& parameters) : chunker_(parameters) {
  index_.parameters = parameters;
}

void ChunkIndexer::Update(std::span<const std::byte> block) {
  while (!block.empty()) {
    const Chunker::Step step = chunker_.Next(block);
    hash_.Update(block.data(), step.consumed);
    chunkLength_ += step.consumed;
    index_.fileSize += step.consumed;
    if (step.cut) {
      index_.chunks.push_back({static_cast<uint32_t>(chunkLength_), hash_.FinishBytes()});
      chunkLength_ = 0;
    }
    block = block.subspan(step.consumed);
  }
}

ChunkIndex ChunkIndexer::Finish() {
  if (chunkLength_ > 0) index_.chunks.push_back({static_cast<uint32_t>(chunkLength_), hash_.FinishBytes()});
  chunkLength_ = 0;
  return std::move(index_);
}

}  // namespace vexa::publish
