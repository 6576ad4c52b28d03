// Finds the chunks of a new release file that local files already hold: each local file is cut
// with the index's chunker parameters and every chunk hashed. Local files are only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "transfer/delta_plan.h"
#include "transfer/layer.h"
#include "transfer/transfer_context.h"

namespace vexa {

// Cuts each source (numbered by its place in the list) with the index's parameters and adds to
// the result every chunk whose SHA-256 is one of the index's chunks. A source that is not a
// regular file, or cannot be opened, adds nothing; one that cannot be read to its end adds the
// chunks before the failure (every chunk is checked again when it is copied). The transfer's
// buffer is the read buffer; a pause raises.
LocalChunks ScanLocalChunks(const std::vector<std::filesystem::path>& sources, const ChunkIndex& index,
                            const TransferContext& transfer);

}  // namespace vexa
