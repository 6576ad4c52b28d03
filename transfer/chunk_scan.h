// What a local file holds, chunk by chunk: the file cut with a chunk index's chunker parameters and
// every chunk hashed, so that a new release file can be built from the chunks it shares with it.
// Local files are only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/chunk_index.h"
#include "transfer/chunk_sources.h"
#include "transfer/layer.h"
#include "transfer/transfer_context.h"

namespace vexa {

// Cuts the file with the parameters and hashes every chunk. A path that is not a regular file, or
// cannot be opened, gives no chunks; one that cannot be read to its end gives the chunks before the
// failure (every chunk is checked again when it is copied). The transfer's buffer is the read
// buffer; a pause raises.
ScannedChunks ScanChunks(const std::filesystem::path& path, const ChunkerParameters& parameters,
                         const TransferContext& transfer, const ScanProgress& progress = {});

}  // namespace vexa
