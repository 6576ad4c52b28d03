// The chunk index a release file's entry names, fetched from the release's object folder as part
// of the file's transfer, and accepted only when it is exactly the index the entry names and
// describes the entry's file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "core/packed_index.h"
#include "core/release_list.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

// An index as it came from the server: its bytes (what a launcher may keep) and what they say.
struct FetchedIndex {
  ChunkIndexName name;
  std::string bytes;
  ChunkIndex index;
};

// The entry's index (entry.chunks), or none when the file has to be downloaded whole instead: the
// entry names no index, the server does not have it (404, 410), the body is longer than the name's
// size (or MaxChunkIndexBytes), its SHA-256 is not the name's, ParseChunkIndex refuses it, or its
// file size is not the entry's. Every other answer fails as the file's own requests fail (a
// TransferFault of its kind: a 503 with its Retry-After, a reset, a time-out, an encoded body; the
// status message names the file's path), so a retry policy tries it again with the file; so do a
// pause and a request that cannot be made at all. The index's bytes count as received (each block
// reported as (0, its length)) but prepare nothing of the file.
std::optional<FetchedIndex> FetchChunkIndex(const ReleaseFiles& files, const Entry& entry,
                                            const TransferContext& transfer);

// What a packed index (version 2) from the server says, the chunks alone (what the planner takes)
// and where each chunk starts in the packed object.
struct FetchedPackedIndex {
  PackedIndex packed;
  ChunkIndex chunks;
  std::vector<uint64_t> offsets;  // PackedOffsets
};

// The packed index the entry's packed object names (entry.packed->index), or none when the file
// is to be fetched from its raw bytes instead: the same refusals as FetchChunkIndex (missing,
// longer than its name or MaxPackedIndexBytes, another SHA-256, refused by ParsePackedIndex,
// another file size), and a packed size other than the object's. Every other answer fails as the
// file's own requests fail.
std::optional<FetchedPackedIndex> FetchPackedIndex(const ReleaseFiles& files, const Entry& entry,
                                                   const TransferContext& transfer);

}  // namespace vexa
