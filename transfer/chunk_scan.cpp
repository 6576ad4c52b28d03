/*
 * Cuts a byte stream into chunks and records each one's digest, offset and length. ScanChunks
 * reads a file block by block into a ChunkScanner; Feed asks the chunker for cuts, and FinishChunk
 * closes a chunk at each cut.
 */
#include "transfer/chunk_scan.h"

#include <optional>

#include "core/file_system.h"
#include "core/hashing.h"

namespace vexa {

ChunkScanner::ChunkScanner(const ChunkerParameters& parameters)
    : chunker_(parameters), hash_(std::make_unique<Sha256>()), scanned_{parameters, {}} {}

ChunkScanner::~ChunkScanner() = default;

// The chunk is recorded before chunkStart_ moves past it, and the next one starts with a fresh
// hash.
void ChunkScanner::FinishChunk() {
  scanned_.chunks.push_back({FinishDigest(*hash_), chunkStart_, static_cast<uint32_t>(chunkLength_)});
  chunkStart_ += chunkLength_;
  chunkLength_ = 0;
  hash_ = std::make_unique<Sha256>();
}

// A chunk may span blocks: hash_ and chunkLength_ carry its beginning over to the next call.
void ChunkScanner::Feed(std::span<const std::byte> block) {
  while (!block.empty()) {
    const Chunker::Step step = chunker_.Next(block);
    hash_->Update(block.data(), step.consumed);
    chunkLength_ += step.consumed;
    block = block.subspan(step.consumed);
    if (step.cut) FinishChunk();
  }
}

// Moves the result out, so call it once, after the last Feed.
ScannedChunks ChunkScanner::Finish() {
  if (chunkLength_ != 0) FinishChunk();
  return std::move(scanned_);
}

ScannedChunks ScanChunks(const std::filesystem::path& path, const ChunkerParameters& parameters,
                         const TransferContext& transfer, const ScanProgress& progress) {
  try {
    if (QueryFileKind(path) != FileKind::Regular) return {parameters, {}};
  } catch (const std::filesystem::filesystem_error&) {
    return {parameters, {}};  // a place chunks might have been found, nothing the update needs
  }
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return {parameters, {}};

  ChunkScanner scanner(parameters);
  uint64_t read = 0;
  for (;;) {
    transfer.CheckCancelled();
    const std::optional<size_t> block = ReadFull(file, transfer.buffer);
    if (!block) break;  // the chunks found so far stand
    scanner.Feed(std::span<const std::byte>(transfer.buffer).first(*block));
    read += *block;
    if (progress) progress(read);
    // A short block is the file's end; a file that fills its last block exactly takes one more
    // read, of 0 bytes.
    if (*block < transfer.buffer.size()) break;
  }
  return scanner.Finish();
}

}  // namespace vexa
