/*
 * Converts chunk indexes between bytes and structs, and reads the JSON entry that names one.
 * Parsing goes from the fixed header to the records, and the first broken rule ends it with no
 * index. Reader and Append mirror each other field by field, so a change to the layout must be
 * made on both sides.
 */
#include "core/chunk_index.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vexa {
namespace {

constexpr char Magic[4] = {'V', 'X', 'C', 'I'};

// Little-endian fields read from a span that the caller has checked to be long enough.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  // Puts the lowest byte first whatever the host's byte order: 28 01 (hex) with width 2 gives
  // 0x0128. Each call moves the offset, so calls must follow the order of the fields.
  uint64_t Number(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<uint8_t>(bytes_[offset_ + i])} << (8 * i);
    offset_ += width;
    return value;
  }

  void Bytes(std::span<uint8_t> out) {
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(bytes_[offset_++]);
  }

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
};

void Append(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<ChunkIndex> ParseChunkIndex(std::span<const std::byte> bytes) {
  // The lower bound covers every header read below: 4 bytes of magic, 2 + 2, four times 4, and 8 +
  // 8 make 40.
  if (bytes.size() < ChunkIndexHeaderBytes || bytes.size() > MaxChunkIndexBytes) return std::nullopt;
  if (!std::equal(std::begin(Magic), std::end(Magic), bytes.begin(),
                  [](char expected, std::byte actual) { return static_cast<std::byte>(expected) == actual; })) {
    return std::nullopt;
  }
  Reader reader(bytes.subspan(sizeof(Magic)));
  if (reader.Number(2) != ChunkIndexVersion || reader.Number(2) != GearChunkerId) return std::nullopt;

  ChunkIndex index;
  index.parameters.minSize = static_cast<uint32_t>(reader.Number(4));
  index.parameters.averageSize = static_cast<uint32_t>(reader.Number(4));
  index.parameters.maxSize = static_cast<uint32_t>(reader.Number(4));
  index.parameters.normalization = static_cast<uint32_t>(reader.Number(4));
  if (!AreValidChunkerParameters(index.parameters)) return std::nullopt;
  index.fileSize = reader.Number(8);
  const uint64_t count = reader.Number(8);

  // The count must describe exactly the bytes that follow the header.
  const uint64_t records = bytes.size() - ChunkIndexHeaderBytes;
  // For example, 112 bytes leave 72 after the header, which is exactly 2 records of 36, so only a
  // count of 2 passes.
  if (records % ChunkRecordBytes != 0 || records / ChunkRecordBytes != count) return std::nullopt;

  // Allocates only after the count has been matched to the real input size, so a huge count in a
  // short input reserves nothing.
  index.chunks.resize(static_cast<size_t>(count));
  // Every length is at most 4 MiB and there are fewer than 2^19 records: the sum cannot overflow.
  uint64_t total = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    ChunkRecord& chunk = index.chunks[i];
    chunk.length = static_cast<uint32_t>(reader.Number(4));
    reader.Bytes(chunk.sha256);
    const bool last = i + 1 == index.chunks.size();
    if (chunk.length == 0 || chunk.length > index.parameters.maxSize) return std::nullopt;
    // The last chunk ends where the file ends, so it alone may be shorter than the minimum.
    if (!last && chunk.length < index.parameters.minSize) return std::nullopt;
    total += chunk.length;
  }
  if (total != index.fileSize) return std::nullopt;
  return index;
}

// Checks nothing: fileSize must already equal the sum of the lengths, or ParseChunkIndex refuses
// the result.
std::string FormatChunkIndex(const ChunkIndex& index) {
  std::string out(std::begin(Magic), std::end(Magic));
  out.reserve(ChunkIndexHeaderBytes + index.chunks.size() * ChunkRecordBytes);
  Append(out, ChunkIndexVersion, 2);
  Append(out, GearChunkerId, 2);
  Append(out, index.parameters.minSize, 4);
  Append(out, index.parameters.averageSize, 4);
  Append(out, index.parameters.maxSize, 4);
  Append(out, index.parameters.normalization, 4);
  Append(out, index.fileSize, 8);
  Append(out, index.chunks.size(), 8);
  for (const ChunkRecord& chunk : index.chunks) {
    Append(out, chunk.length, 4);
    out.append(reinterpret_cast<const char*>(chunk.sha256.data()), chunk.sha256.size());
  }
  return out;
}

std::optional<ChunkIndexName> ReadChunkIndexName(const nlohmann::json& fileEntry) {
  if (!fileEntry.is_object()) return std::nullopt;
  const auto key = fileEntry.find(ChunkIndexKey);
  if (key == fileEntry.end() || !key->is_object()) return std::nullopt;
  const auto sha256 = key->find("sha256");
  const auto size = key->find("size");
  // The unsigned test turns away negative and fractional sizes before get converts them.
  if (sha256 == key->end() || !sha256->is_string() || size == key->end() || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  ChunkIndexName name{sha256->get<std::string>(), size->get<uint64_t>()};
  // These are the size bounds ParseChunkIndex applies, so a size it would refuse is already turned
  // down here.
  if (!IsDigestText(name.sha256) || name.size < ChunkIndexHeaderBytes || name.size > MaxChunkIndexBytes) {
    return std::nullopt;
  }
  return name;
}

std::string ObjectPath(std::string_view sha256) { return std::string(ObjectFolder) + std::string(sha256); }

}  // namespace vexa
