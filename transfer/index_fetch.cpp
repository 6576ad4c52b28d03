/*
 * Fetches a chunk index or packed index into memory and turns a refused one into an empty result,
 * so the caller can fall back to another way of getting the file. Both public functions go through
 * FetchNamedObject, which compares the SHA-256 before a parser sees the bytes. The parsed index is
 * then held against the entry's sizes, because a matching digest alone does not show that it
 * describes this file.
 */
#include "transfer/index_fetch.h"

#include <algorithm>

#include "core/hashing.h"
#include "transfer/file_request.h"

namespace vexa {

namespace {

// The bytes of the object the name gives (at most its size and limit), fetched as part of the
// file's transfer; none when it is missing, too long or has another SHA-256.
std::optional<std::string> FetchNamedObject(const ReleaseFiles& files, const Entry& entry, const ChunkIndexName& name,
                                            uint64_t limit, const TransferContext& transfer) {
  std::string bytes;
  if (FetchObject(files, entry.path, name.sha256, std::min(name.size, limit), transfer, bytes) !=
      ObjectAnswer::Received) {
    return std::nullopt;
  }
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  // No length check is needed before this: a body that was cut short fails the comparison too.
  if (FinishHexDigest(hash) != name.sha256) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<FetchedIndex> FetchChunkIndex(const ReleaseFiles& files, const Entry& entry,
                                            const TransferContext& transfer) {
  if (!entry.chunks) return std::nullopt;
  std::optional<std::string> bytes = FetchNamedObject(files, entry, *entry.chunks, MaxChunkIndexBytes, transfer);
  if (!bytes) return std::nullopt;
  std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(*bytes)));
  if (!index || index->fileSize != entry.size) return std::nullopt;
  return FetchedIndex{*entry.chunks, std::move(*bytes), std::move(*index)};
}

std::optional<FetchedPackedIndex> FetchPackedIndex(const ReleaseFiles& files, const Entry& entry,
                                                   const TransferContext& transfer) {
  // A packed object without an index is left to PreparePackedFile, which in turn declines entries
  // that have one.
  if (!entry.packed || !entry.packed->index) return std::nullopt;
  const std::optional<std::string> bytes =
      FetchNamedObject(files, entry, *entry.packed->index, MaxPackedIndexBytes, transfer);
  if (!bytes) return std::nullopt;
  std::optional<PackedIndex> packed = ParsePackedIndex(std::as_bytes(std::span(*bytes)));
  if (!packed || packed->fileSize != entry.size || packed->packedSize != entry.packed->size) return std::nullopt;
  // The chunks and offsets are derived before the return moves packed away; its braces are
  // evaluated left to right.
  ChunkIndex chunks = ChunksOf(*packed);
  std::vector<uint64_t> offsets = PackedOffsets(*packed);
  return FetchedPackedIndex{std::move(*packed), std::move(chunks), std::move(offsets)};
}

}  // namespace vexa
