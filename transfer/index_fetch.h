// The chunk index a release file's entry names, fetched from the release's object folder and
// accepted only when it is exactly the index the entry names and describes the entry's file.
#pragma once

#include <optional>

#include "core/chunk_index.h"
#include "core/release_list.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

// The entry's index (entry.chunks), or none when the file has to be downloaded whole instead: the
// entry names no index, the server does not answer 200, the body is longer than the name's size
// (or MaxChunkIndexBytes), its SHA-256 is not the name's, ParseChunkIndex refuses it, or its file
// size is not the entry's. A pause, and a request that cannot be made at all, raise as every
// download does. The index's bytes count as received (each block reported as (0, its length),
// before anything of the file is staged) but prepare nothing of the file.
std::optional<ChunkIndex> FetchChunkIndex(const ReleaseFiles& files, const Entry& entry,
                                          const TransferContext& transfer);

}  // namespace vexa
