// The chunk index a release file's entry names, as the launcher reads it after download.
// Properties: an accepted index describes the whole file (its chunk lengths add up to the file's
// size) within the recorded limits, holds no more chunks than its size allows, and writes back to
// exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/chunk_index.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::span<const std::byte> bytes = std::as_bytes(std::span(data, size));
  const std::optional<ChunkIndex> index = ParseChunkIndex(bytes);
  if (!index) return 0;

  VEXA_CHECK(size >= ChunkIndexHeaderBytes && size <= MaxChunkIndexBytes);
  VEXA_CHECK(AreValidChunkerParameters(index->parameters));
  VEXA_CHECK(index->chunks.size() == (size - ChunkIndexHeaderBytes) / ChunkRecordBytes);
  uint64_t total = 0;
  for (size_t i = 0; i < index->chunks.size(); ++i) {
    const uint32_t length = index->chunks[i].length;
    VEXA_CHECK(length >= 1 && length <= index->parameters.maxSize);
    if (i + 1 < index->chunks.size()) VEXA_CHECK(length >= index->parameters.minSize);
    total += length;
  }
  VEXA_CHECK(total == index->fileSize);
  // Every chunk but the last holds at least the minimum.
  VEXA_CHECK(index->chunks.size() <= index->fileSize / index->parameters.minSize + 1);
  VEXA_CHECK(FormatChunkIndex(*index) == fuzz::AsText(data, size));
  return 0;
}
