#include "transfer/chunk_scan.h"

#include <optional>

#include "core/file_system.h"
#include "core/hashing.h"

namespace vexa {

ScannedChunks ScanChunks(const std::filesystem::path& path, const ChunkerParameters& parameters,
                         const TransferContext& transfer, const ScanProgress& progress) {
  ScannedChunks scanned{parameters, {}};
  try {
    if (QueryFileKind(path) != FileKind::Regular) return scanned;
  } catch (const std::filesystem::filesystem_error&) {
    return scanned;  // a place chunks might have been found, nothing the update needs
  }
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return scanned;

  Chunker chunker(parameters);
  std::optional<Sha256> hash(std::in_place);
  uint64_t chunkStart = 0;
  uint64_t chunkLength = 0;
  uint64_t read = 0;
  auto finishChunk = [&] {
    scanned.chunks.push_back({FinishDigest(*hash), chunkStart, static_cast<uint32_t>(chunkLength)});
    chunkStart += chunkLength;
    chunkLength = 0;
    hash.emplace();
  };

  for (;;) {
    transfer.CheckCancelled();
    const std::optional<size_t> block = ReadFull(file, transfer.buffer);
    if (!block) return scanned;  // the chunks found so far stand
    std::span<const std::byte> rest = std::span<const std::byte>(transfer.buffer).first(*block);
    while (!rest.empty()) {
      const Chunker::Step step = chunker.Next(rest);
      hash->Update(rest.data(), step.consumed);
      chunkLength += step.consumed;
      rest = rest.subspan(step.consumed);
      if (step.cut) finishChunk();
    }
    read += *block;
    if (progress) progress(read);
    if (*block < transfer.buffer.size()) break;
  }
  if (chunkLength != 0) finishChunk();
  return scanned;
}

}  // namespace vexa
