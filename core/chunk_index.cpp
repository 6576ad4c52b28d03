/*
 * Reads and writes chunk indexes, and reads the JSON entries that name them. The header has its
 * own pair of functions, which take the version from the caller; the index functions add the chunk
 * records behind it. Parsing leaves the reader just after the header and goes on from there, so
 * header fields must be read in the order they are written. Any broken rule gives no result at
 * all, never a partial one.
 */
#include "core/chunk_index.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/little_endian.h"

namespace vexa {
namespace {

constexpr std::string_view ChunkIndexMagic = "VXCI";

}  // namespace

std::optional<IndexHeader> ReadIndexHeader(std::span<const std::byte> bytes, uint16_t version,
                                           LittleEndianReader& reader) {
  if (bytes.size() < ChunkIndexHeaderBytes ||
      !StartsWithMagic(bytes, ChunkIndexMagic)) {
    return std::nullopt;
  }
  // Replaces whatever position the caller's reader had. The fields below take 36 bytes, which with
  // the 4 of the magic make up the 40 already checked.
  reader = LittleEndianReader(bytes.subspan(ChunkIndexMagic.size()));
  IndexHeader header;
  header.version = static_cast<uint16_t>(reader.Number(2));
  // Both tests come before the parameters, whose meaning depends on the chunker. After a refusal
  // the reader stands somewhere inside the header and is of no use to the caller.
  if (header.version != version || reader.Number(2) != GearChunkerId) return std::nullopt;
  header.parameters.minSize = static_cast<uint32_t>(reader.Number(4));
  header.parameters.averageSize = static_cast<uint32_t>(reader.Number(4));
  header.parameters.maxSize = static_cast<uint32_t>(reader.Number(4));
  header.parameters.normalization = static_cast<uint32_t>(reader.Number(4));
  if (!AreValidChunkerParameters(header.parameters)) return std::nullopt;
  header.fileSize = reader.Number(8);
  header.count = reader.Number(8);
  return header;
}

void AppendIndexHeader(std::string& out, const IndexHeader& header) {
  out.append(ChunkIndexMagic);
  AppendLittleEndian(out, header.version, 2);
  AppendLittleEndian(out, GearChunkerId, 2);
  AppendLittleEndian(out, header.parameters.minSize, 4);
  AppendLittleEndian(out, header.parameters.averageSize, 4);
  AppendLittleEndian(out, header.parameters.maxSize, 4);
  AppendLittleEndian(out, header.parameters.normalization, 4);
  AppendLittleEndian(out, header.fileSize, 8);
  AppendLittleEndian(out, header.count, 8);
}

std::optional<ChunkIndex> ParseChunkIndex(std::span<const std::byte> bytes) {
  if (bytes.size() > MaxChunkIndexBytes) return std::nullopt;
  LittleEndianReader reader(bytes);
  const std::optional<IndexHeader> header = ReadIndexHeader(bytes, ChunkIndexVersion, reader);
  if (!header) return std::nullopt;
  ChunkIndex index;
  index.parameters = header->parameters;
  index.fileSize = header->fileSize;
  const uint64_t count = header->count;

  // The count must describe exactly the bytes that follow the header.
  const uint64_t records = bytes.size() - ChunkIndexHeaderBytes;
  // An index of 112 bytes has 72 behind the header, so its count must be 72 / 36 = 2. Dividing
  // avoids the overflow that multiplying a huge count could cause, and the count is proven before
  // it sizes the vector.
  if (records % ChunkRecordBytes != 0 || records / ChunkRecordBytes != count) return std::nullopt;

  index.chunks.resize(static_cast<size_t>(count));
  // Every length is at most 4 MiB and there are fewer than 2^19 records: the sum cannot overflow.
  uint64_t total = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    ChunkRecord& chunk = index.chunks[i];
    chunk.length = static_cast<uint32_t>(reader.Number(4));
    reader.Bytes(chunk.sha256);
    if (!IsValidChunkLength(index.parameters, chunk.length, i + 1 == index.chunks.size())) return std::nullopt;
    total += chunk.length;
  }
  // An index with no chunks passes only for a file of size 0.
  if (total != index.fileSize) return std::nullopt;
  return index;
}

bool IsValidChunkLength(const ChunkerParameters& parameters, uint32_t length, bool last) {
  // With a minimum of 1000, a chunk of 300 bytes is valid only in last place, where the file
  // simply ended. Length 0 is refused even there.
  return length >= 1 && length <= parameters.maxSize && (last || length >= parameters.minSize);
}

std::string FormatChunkIndex(const ChunkIndex& index) {
  std::string out;
  out.reserve(ChunkIndexHeaderBytes + index.chunks.size() * ChunkRecordBytes);
  // The count comes from the chunks, but the file size is written as given: if the lengths do not
  // add up to it, ParseChunkIndex refuses the result.
  AppendIndexHeader(out, {ChunkIndexVersion, index.parameters, index.fileSize, index.chunks.size()});
  for (const ChunkRecord& chunk : index.chunks) {
    AppendLittleEndian(out, chunk.length, 4);
    out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
  }
  return out;
}

std::optional<ChunkIndexName> ReadObjectName(const nlohmann::json& name, uint64_t minSize, uint64_t maxSize) {
  if (!name.is_object()) return std::nullopt;
  const auto sha256 = name.find("sha256");
  const auto size = name.find("size");
  // The types are tested before get, which raises on a wrong type. Negative and fractional sizes
  // are not unsigned numbers and end here too.
  if (sha256 == name.end() || !sha256->is_string() || size == name.end() || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  ChunkIndexName read{sha256->get<std::string>(), size->get<uint64_t>()};
  // The digest form matters beyond comparison, because the text later becomes part of a path.
  if (!IsDigestText(read.sha256) || read.size < minSize || read.size > maxSize) return std::nullopt;
  return read;
}

std::optional<ChunkIndexName> ReadChunkIndexName(const nlohmann::json& fileEntry) {
  if (!fileEntry.is_object()) return std::nullopt;
  const auto key = fileEntry.find(ChunkIndexKey);
  if (key == fileEntry.end()) return std::nullopt;
  return ReadObjectName(*key, ChunkIndexHeaderBytes, MaxChunkIndexBytes);
}

std::string ObjectPath(std::string_view sha256) { return std::string(ObjectFolder) + std::string(sha256); }

}  // namespace vexa
