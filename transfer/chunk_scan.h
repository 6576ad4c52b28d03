// What a local file holds, chunk by chunk: the file cut with a chunk index's chunker parameters and
// every chunk hashed, so that a new release file can be built from the chunks it shares with it.
// Local files are only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/chunk_index.h"
#include "transfer/chunk_sources.h"
#include "transfer/layer.h"
#include "transfer/transfer_context.h"

namespace vexa {

class Sha256;

// Cuts a stream fed in blocks of any size into chunks and hashes each: the chunks a scan of the
// same bytes finds.
class ChunkScanner {
 public:
  // parameters must be valid (AreValidChunkerParameters).
  explicit ChunkScanner(const ChunkerParameters& parameters);
  ~ChunkScanner();
  ChunkScanner(const ChunkScanner&) = delete;
  ChunkScanner& operator=(const ChunkScanner&) = delete;

  void Feed(std::span<const std::byte> block);
  // The chunks of everything fed, the last (unfinished) one included.
  ScannedChunks Finish();

 private:
  void FinishChunk();

  Chunker chunker_;
  std::unique_ptr<Sha256> hash_;
  ScannedChunks scanned_;
  uint64_t chunkStart_ = 0;
  uint64_t chunkLength_ = 0;
};

// Cuts the file with the parameters and hashes every chunk. A path that is not a regular file, or
// cannot be opened, gives no chunks; one that cannot be read to its end gives the chunks before the
// failure (every chunk is checked again when it is copied). The transfer's buffer is the read
// buffer; a pause raises.
ScannedChunks ScanChunks(const std::filesystem::path& path, const ChunkerParameters& parameters,
                         const TransferContext& transfer, const ScanProgress& progress = {});

}  // namespace vexa
