#include "transfer/index_fetch.h"

#include <algorithm>

#include "core/hashing.h"
#include "transfer/file_request.h"

namespace vexa {

std::optional<FetchedIndex> FetchChunkIndex(const ReleaseFiles& files, const Entry& entry,
                                            const TransferContext& transfer) {
  if (!entry.chunks) return std::nullopt;
  const ChunkIndexName& name = *entry.chunks;
  std::string bytes;
  if (FetchObject(files, entry.path, name.sha256, std::min(name.size, MaxChunkIndexBytes), transfer, bytes) !=
      ObjectAnswer::Received) {
    return std::nullopt;
  }
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  if (FinishHexDigest(hash) != name.sha256) return std::nullopt;
  std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(bytes)));
  if (!index || index->fileSize != entry.size) return std::nullopt;
  return FetchedIndex{name, std::move(bytes), std::move(*index)};
}

std::optional<FetchedPackedIndex> FetchPackedIndex(const ReleaseFiles& files, const Entry& entry,
                                                   const TransferContext& transfer) {
  if (!entry.packed || !entry.packed->index) return std::nullopt;
  const ChunkIndexName& name = *entry.packed->index;
  std::string bytes;
  if (FetchObject(files, entry.path, name.sha256, std::min(name.size, MaxPackedIndexBytes), transfer, bytes) !=
      ObjectAnswer::Received) {
    return std::nullopt;
  }
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  if (FinishHexDigest(hash) != name.sha256) return std::nullopt;
  std::optional<PackedIndex> packed = ParsePackedIndex(std::as_bytes(std::span(bytes)));
  if (!packed || packed->fileSize != entry.size || packed->packedSize != entry.packed->size) return std::nullopt;
  ChunkIndex chunks = ChunksOf(*packed);
  std::vector<uint64_t> offsets = PackedOffsets(*packed);
  return FetchedPackedIndex{name, std::move(bytes), std::move(*packed), std::move(chunks), std::move(offsets)};
}

}  // namespace vexa
