/*
 * Collects which wanted chunks the local files hold, and where. The index's digests go into a set;
 * then each source in turn is read block by block, cut and hashed, and a chunk whose digest is in
 * the set is recorded with the source's list position, its offset and its length. One LocalChunks
 * gathers the finds from all sources.
 */
#include "transfer/chunk_scan.h"

#include <optional>
#include <unordered_set>

#include "core/file_system.h"
#include "core/hashing.h"

namespace vexa {
namespace {

using WantedChunks = std::unordered_set<ChunkDigest, ChunkDigestHash>;

void ScanSource(const std::filesystem::path& path, uint32_t source, const ChunkIndex& index,
                const WantedChunks& wanted, const TransferContext& transfer, LocalChunks& local) {
  try {
    if (QueryFileKind(path) != FileKind::Regular) return;
  } catch (const std::filesystem::filesystem_error&) {
    return;  // a place chunks might have been found, nothing the update needs
  }
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return;

  Chunker chunker(index.parameters);
  std::optional<Sha256> hash(std::in_place);
  uint64_t chunkStart = 0;
  uint64_t chunkLength = 0;
  auto finishChunk = [&] {
    const ChunkDigest digest = FinishDigest(*hash);
    if (wanted.contains(digest)) {
      local.Add(digest, LocalChunk{source, chunkStart, static_cast<uint32_t>(chunkLength)});
    }
    // The start moves on after an unwanted chunk too, or later offsets would be wrong.
    chunkStart += chunkLength;
    chunkLength = 0;
    hash.emplace();
  };

  for (;;) {
    transfer.CheckCancelled();
    const std::optional<size_t> read = ReadFull(file, transfer.buffer);
    if (!read) return;  // the chunks found so far stand
    std::span<const std::byte> block = std::span<const std::byte>(transfer.buffer).first(*read);
    while (!block.empty()) {
      const Chunker::Step step = chunker.Next(block);
      // A chunk may run across blocks, so hash and length carry over from one read to the next
      // until a cut.
      hash->Update(block.data(), step.consumed);
      chunkLength += step.consumed;
      block = block.subspan(step.consumed);
      if (step.cut) finishChunk();
    }
    // A short read is the end of the file. A length that is an exact multiple of the buffer takes
    // one more read, of 0 bytes.
    if (*read < transfer.buffer.size()) break;
  }
  if (chunkLength != 0) finishChunk();
}

}  // namespace

LocalChunks ScanLocalChunks(const std::vector<std::filesystem::path>& sources, const ChunkIndex& index,
                            const TransferContext& transfer) {
  WantedChunks wanted;
  for (const ChunkRecord& chunk : index.chunks) wanted.insert(chunk.sha256);
  LocalChunks local;
  for (size_t i = 0; i < sources.size(); ++i) {
    ScanSource(sources[i], static_cast<uint32_t>(i), index, wanted, transfer, local);
  }
  return local;
}

}  // namespace vexa
