// The chunk maps of installed files, kept in the state folder (ChunkMapFolderName): the bytes of
// the chunk index each file was installed from, under the index's digest, so that a chunked
// update of a file the check record trusts can take the file's chunks from its map instead of
// reading the whole file to find them. Only maps the check record names are kept, at most
// MaxKeptChunkMapBytes together; a map is verified whenever it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "core/kept_chunk_maps.h"

namespace vexa {

// A chunk index a transfer fetched: its name (from the release entry) and its bytes as received.
struct FetchedChunkIndex {
  ChunkIndexName name;
  std::string bytes;
};

class ChunkMapStore {
 public:
  explicit ChunkMapStore(std::filesystem::path folder, uint64_t cap = MaxKeptChunkMapBytes)
      : folder_(std::move(folder)), cap_(cap) {}

  // Whether a map of the name's size is kept under its digest (not read: Read verifies it).
  bool Holds(const ChunkIndexName& name) const;

  // The map kept under the name, verified: exactly the name's size and SHA-256, and a valid chunk
  // index. A kept map that fails, or cannot be read, is deleted; none then, and when none is kept.
  // Raises the link refusal.
  std::optional<ChunkIndex> Read(const ChunkIndexName& name) const;

  // Keeps exactly the maps that are both named and on hand (kept already, or among fetched with
  // bytes that verify as Read verifies them), as many as ChooseKeptChunkMaps lets under the cap,
  // and deletes everything else in the folder (the folder too when nothing is kept). New maps are
  // written through WriteFileAtomically; raises its errors, the link refusal and the file-system
  // error.
  void KeepOnly(std::span<const ChunkIndexName> named, std::span<const FetchedChunkIndex> fetched) const;

 private:
  std::filesystem::path PathOf(const ChunkIndexName& name) const;

  std::filesystem::path folder_;
  uint64_t cap_;
};

// The chunk index bytes hold when they are the index the name names: its size, its SHA-256 and a
// valid chunk index; none otherwise.
std::optional<ChunkIndex> ChunkMapOf(const ChunkIndexName& name, std::string_view bytes);
bool IsChunkMapOf(const ChunkIndexName& name, std::string_view bytes);

}  // namespace vexa
