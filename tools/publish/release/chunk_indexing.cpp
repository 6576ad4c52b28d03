/*
 * Cuts a byte stream into chunks and records the length and SHA-256 of each, independent of how
 * the caller splits its blocks. Update consumes up to the next cut and EndChunk closes the record
 * there. Finish closes the tail and moves the index out, so it comes last and once.
 */
#include "tools/publish/release/chunk_indexing.h"

namespace vexa::publish {

ChunkIndexer::ChunkIndexer(const ChunkerParameters& parameters) : chunker_(parameters) {
  index_.parameters = parameters;
}

ChunkIndexer::ChunkIndexer(const ChunkerParameters& parameters, ChunkSink sink)
    : ChunkIndexer(parameters) {
  sink_ = std::move(sink);
  chunk_.reserve(parameters.maxSize);
}

void ChunkIndexer::EndChunk() {
  index_.chunks.push_back({static_cast<uint32_t>(chunkLength_), hash_.FinishBytes()});
  // The sink sees chunk_ before it is cleared, so the span is valid only during the call.
  if (sink_) sink_(chunk_, index_.chunks.back());
  chunk_.clear();
  chunkLength_ = 0;
}

void ChunkIndexer::Update(std::span<const std::byte> block) {
  while (!block.empty()) {
    const Chunker::Step step = chunker_.Next(block);
    hash_.Update(block.data(), step.consumed);
    if (sink_) chunk_.insert(chunk_.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(step.consumed));
    chunkLength_ += step.consumed;
    index_.fileSize += step.consumed;
    if (step.cut) EndChunk();
    block = block.subspan(step.consumed);
  }
}

ChunkIndex ChunkIndexer::Finish() {
  // An empty file, or one that ends exactly on a cut, adds no tail chunk.
  if (chunkLength_ > 0) EndChunk();
  return std::move(index_);
}

}  // namespace vexa::publish
