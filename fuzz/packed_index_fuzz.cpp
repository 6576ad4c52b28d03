// The packed index a release file's "packed" key names, as the launcher reads it after download.
// Properties: an accepted index describes the whole file and the whole packed object (chunk lengths
// add up to the file's size, packed lengths, each from 1 to its chunk's, to the packed size),
// every run of chunks is a byte range inside the packed object, the chunks are a version-1 index's,
// and it writes back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/packed_index.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::span<const std::byte> bytes = std::as_bytes(std::span(data, size));
  const std::optional<PackedIndex> index = ParsePackedIndex(bytes);
  if (!index) return 0;

  VEXA_CHECK(size >= PackedIndexHeaderBytes && size <= MaxPackedIndexBytes);
  VEXA_CHECK(AreValidChunkerParameters(index->parameters));
  VEXA_CHECK(index->chunks.size() == (size - PackedIndexHeaderBytes) / PackedChunkRecordBytes);
  uint64_t total = 0;
  for (const PackedChunk& chunk : index->chunks) {
    VEXA_CHECK(chunk.packedLength >= 1 && chunk.packedLength <= chunk.length);
    total += chunk.length;
  }
  VEXA_CHECK(total == index->fileSize);
  VEXA_CHECK(index->packedSize <= index->fileSize);
  const std::vector<uint64_t> offsets = PackedOffsets(*index);
  VEXA_CHECK(offsets.size() == index->chunks.size() + 1 && offsets.back() == index->packedSize);
  for (size_t i = 0; i + 1 < offsets.size(); ++i) VEXA_CHECK(offsets[i] < offsets[i + 1]);
  // The chunks are those of a version-1 index the launcher would accept.
  const std::string chunks = FormatChunkIndex(ChunksOf(*index));
  VEXA_CHECK(ParseChunkIndex(std::as_bytes(std::span(chunks.data(), chunks.size()))) == ChunksOf(*index));
  VEXA_CHECK(FormatPackedIndex(*index) == fuzz::AsText(data, size));
  return 0;
}
