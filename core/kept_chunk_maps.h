// Which chunk maps the state folder keeps (core/chunk_map_store.h): only maps the check record
// names, and of those no more than a cap allows. Pure rules; platform-free.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/chunk_index.h"

namespace vexa {

// The most bytes of chunk maps a state folder keeps: the maps of some 110 GiB of files at the
// publisher's default chunk size.
inline constexpr uint64_t MaxKeptChunkMapBytes = 67108864;

// The maps to keep: those both named (by the record) and available (kept already or just
// fetched), each once, the largest first (a map spares a read of its whole file, so the largest
// files' maps spare the most) while the total stays within cap; a map that does not fit is passed
// over for smaller ones. Equal sizes go in order of digest. The result is in that order.
std::vector<ChunkIndexName> ChooseKeptChunkMaps(std::span<const ChunkIndexName> named,
                                                std::span<const ChunkIndexName> available, uint64_t cap);

}  // namespace vexa
