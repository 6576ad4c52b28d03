#include "core/packed_index.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/little_endian.h"

namespace vexa {
namespace {

constexpr size_t PackedIndexReservedBytes = 6;

}  // namespace

std::optional<PackedIndex> ParsePackedIndex(std::span<const std::byte> bytes) {
  if (bytes.size() < PackedIndexHeaderBytes || bytes.size() > MaxPackedIndexBytes) return std::nullopt;
  LittleEndianReader reader(bytes);
  const std::optional<IndexHeader> header = ReadIndexHeader(bytes, PackedIndexVersion, reader);
  if (!header) return std::nullopt;
  PackedIndex index;
  index.parameters = header->parameters;
  index.fileSize = header->fileSize;
  const uint64_t count = header->count;
  index.packedSize = reader.Number(8);
  if (reader.Number(2) != ZstdFramesCodec) return std::nullopt;
  for (size_t i = 0; i < PackedIndexReservedBytes; ++i) {
    if (reader.Number(1) != 0) return std::nullopt;
  }

  // The count must describe exactly the bytes that follow the header.
  const uint64_t records = bytes.size() - PackedIndexHeaderBytes;
  if (records % PackedChunkRecordBytes != 0 || records / PackedChunkRecordBytes != count) return std::nullopt;

  index.chunks.resize(static_cast<size_t>(count));
  // Every length is at most 4 MiB and there are fewer than 2^19 records: no sum can overflow.
  uint64_t total = 0;
  uint64_t packed = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    PackedChunk& chunk = index.chunks[i];
    chunk.length = static_cast<uint32_t>(reader.Number(4));
    chunk.packedLength = static_cast<uint32_t>(reader.Number(4));
    reader.Bytes(chunk.sha256);
    if (!IsValidChunkLength(index.parameters, chunk.length, i + 1 == index.chunks.size())) return std::nullopt;
    if (chunk.packedLength == 0 || chunk.packedLength > chunk.length) return std::nullopt;
    total += chunk.length;
    packed += chunk.packedLength;
  }
  if (total != index.fileSize || packed != index.packedSize) return std::nullopt;
  return index;
}

std::string FormatPackedIndex(const PackedIndex& index) {
  std::string out;
  out.reserve(PackedIndexHeaderBytes + index.chunks.size() * PackedChunkRecordBytes);
  AppendIndexHeader(out, {PackedIndexVersion, index.parameters, index.fileSize, index.chunks.size()});
  AppendLittleEndian(out, index.packedSize, 8);
  AppendLittleEndian(out, ZstdFramesCodec, 2);
  out.append(PackedIndexReservedBytes, '\0');
  for (const PackedChunk& chunk : index.chunks) {
    AppendLittleEndian(out, chunk.length, 4);
    AppendLittleEndian(out, chunk.packedLength, 4);
    out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
  }
  return out;
}

ChunkIndex ChunksOf(const PackedIndex& index) {
  ChunkIndex chunks{index.parameters, index.fileSize, {}};
  chunks.chunks.reserve(index.chunks.size());
  for (const PackedChunk& chunk : index.chunks) chunks.chunks.push_back(ChunkRecord{chunk.length, chunk.sha256});
  return chunks;
}

std::vector<uint64_t> PackedOffsets(const PackedIndex& index) {
  std::vector<uint64_t> offsets;
  offsets.reserve(index.chunks.size() + 1);
  uint64_t offset = 0;
  offsets.push_back(offset);
  for (const PackedChunk& chunk : index.chunks) offsets.push_back(offset += chunk.packedLength);
  return offsets;
}

std::optional<PackedName> ReadPackedName(const nlohmann::json& fileEntry, uint64_t fileSize) {
  if (!fileEntry.is_object() || fileSize == 0) return std::nullopt;
  const auto key = fileEntry.find(PackedKey);
  if (key == fileEntry.end() || !key->is_object()) return std::nullopt;
  const auto indexKey = key->find("index");
  const bool whole = indexKey == key->end();
  if (whole && fileSize > MaxWholePackedFileBytes) return std::nullopt;
  // A whole-file object is only written when it is shorter than the file.
  const std::optional<ChunkIndexName> object = ReadObjectName(*key, 1, whole ? fileSize - 1 : fileSize);
  if (!object) return std::nullopt;
  PackedName name{object->sha256, object->size, std::nullopt};
  if (!whole) {
    name.index = ReadObjectName(*indexKey, PackedIndexHeaderBytes, MaxPackedIndexBytes);
    if (!name.index) return std::nullopt;
  }
  return name;
}

}  // namespace vexa
