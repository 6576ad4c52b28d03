/*
 * Gathers the index in memory under a size cap, then hashes, parses and compares it in that order,
 * so the parser sees only bytes with the named digest.
 */
#include "transfer/index_fetch.h"

#include <algorithm>
#include <string>

#include "core/hashing.h"
#include "net/http_client.h"

namespace vexa {

std::optional<ChunkIndex> FetchChunkIndex(const ReleaseFiles& files, const Entry& entry,
                                          const TransferContext& transfer) {
  if (!entry.chunks) return std::nullopt;
  const ChunkIndexName& name = *entry.chunks;
  // Bounds the allocation below, whatever size the entry claims.
  const uint64_t limit = std::min(name.size, MaxChunkIndexBytes);
  HttpResponse response = files.GetByDigest(name.sha256, 0, std::nullopt, transfer);
  if (response.status() != 200) return std::nullopt;
  if (const std::optional<uint64_t> declared = response.ContentLength(); declared && *declared > limit) {
    return std::nullopt;
  }

  // One byte of room beyond the limit tells a longer body from one of exactly the limit.
  std::string bytes(static_cast<size_t>(limit) + 1, '\0');
  size_t received = 0;
  for (;;) {
    transfer.CheckCancelled();
    // The room left is never zero: with a limit of 100, a 101st byte returns before another read.
    const size_t read = response.Read(bytes.data() + received, bytes.size() - received);
    if (read == 0) break;
    received += read;
    transfer.Report(0, read);
    if (received > limit) return std::nullopt;
  }
  // Drops the unfilled zeros, which would change the digest.
  bytes.resize(received);

  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  if (FinishHexDigest(hash) != name.sha256) return std::nullopt;
  std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(bytes)));
  // A matching digest alone does not tie the index to this entry's file size.
  if (!index || index->fileSize != entry.size) return std::nullopt;
  return index;
}

}  // namespace vexa
