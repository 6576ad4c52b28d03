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

}  // namespace vexa
