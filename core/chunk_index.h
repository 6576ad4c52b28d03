// The chunk index of one release file: how the publisher cut it into content-defined chunks, and
// each chunk's length and SHA-256, so that a launcher can build the new file from chunks it
// already holds and fetch only the others. A small binary file, little-endian:
//
//   offset  size  field
//        0     4  "VXCI"
//        4     2  format version (1)
//        6     2  chunker (1: the gear-hash chunker of core/chunker.h)
//        8    16  minimum, average and maximum chunk size, normalisation level (4 x uint32)
//       24     8  the file's size
//       32     8  the chunk count
//       40  36 n  per chunk: its length (uint32), then its SHA-256 (32 bytes)
//
// An index is outside input, read with the same care as the release list. Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/chunker.h"
#include "core/digest_text.h"
#include "core/little_endian.h"

namespace vexa {

inline constexpr uint16_t ChunkIndexVersion = 1;
inline constexpr uint16_t GearChunkerId = 1;
inline constexpr size_t ChunkIndexHeaderBytes = 40;
inline constexpr size_t ChunkRecordBytes = 4 + DigestBytes;
// The 40 bytes every version of "VXCI" starts with: the magic, the version, the chunker, its
// parameters, the file's size and the chunk count.
struct IndexHeader {
  uint16_t version = 0;
  ChunkerParameters parameters;
  uint64_t fileSize = 0;
  uint64_t count = 0;
};

// The header of bytes at least 40 long, read through reader (left just after it); none unless the
// magic is "VXCI", the version is the one given, the chunker is 1 and its parameters are valid.
std::optional<IndexHeader> ReadIndexHeader(std::span<const std::byte> bytes, uint16_t version,
                                           LittleEndianReader& reader);
void AppendIndexHeader(std::string& out, const IndexHeader& header);

// Larger indexes are never fetched: 16 MiB describe about 466,000 chunks, a file of some 28 GiB
// at the default average. The publisher writes no index for a file that would need more.
inline constexpr uint64_t MaxChunkIndexBytes = 16777216;

using ChunkDigest = std::array<uint8_t, DigestBytes>;

struct ChunkRecord {
  uint32_t length = 0;
  ChunkDigest sha256{};

  friend bool operator==(const ChunkRecord&, const ChunkRecord&) = default;
};

struct ChunkIndex {
  ChunkerParameters parameters;
  uint64_t fileSize = 0;
  std::vector<ChunkRecord> chunks;  // in file order

  friend bool operator==(const ChunkIndex&, const ChunkIndex&) = default;
};

// The index the bytes hold, or none unless every rule holds: at most MaxChunkIndexBytes, the
// magic, version 1, chunker 1 with valid parameters (AreValidChunkerParameters), exactly as many
// records as the count says, every chunk from 1 byte to the maximum and, but for the last, at
// least the minimum, and lengths that add up to the file's size. Never raises.
std::optional<ChunkIndex> ParseChunkIndex(std::span<const std::byte> bytes);

// A chunk's length as an index may record it: 1 byte to the maximum and, but for the last chunk, at
// least the minimum.
bool IsValidChunkLength(const ChunkerParameters& parameters, uint32_t length, bool last);

// The bytes of an index (the publisher's side, and tests).
std::string FormatChunkIndex(const ChunkIndex& index);

// Where a release file's entry names its index: "chunks": {"sha256": <64 hex>, "size": <bytes>}.
// The index is published under its own digest in the release's object folder.
inline constexpr char ChunkIndexKey[] = "chunks";
inline constexpr char ObjectFolder[] = "objects/";

struct ChunkIndexName {
  std::string sha256;  // of the index's bytes
  uint64_t size = 0;   // of the index's bytes, at most MaxChunkIndexBytes

  friend bool operator==(const ChunkIndexName&, const ChunkIndexName&) = default;
};

// An object named by digest and size, {"sha256": <64 hex>, "size": <bytes>}, with a size from minSize
// to maxSize; none for any other form. Never raises.
std::optional<ChunkIndexName> ReadObjectName(const nlohmann::json& name, uint64_t minSize, uint64_t maxSize);

// The index a release file's entry names, or none when it names none or names one in a form this
// launcher does not read (a launcher that does not know the key ignores it the same way).
std::optional<ChunkIndexName> ReadChunkIndexName(const nlohmann::json& fileEntry);

// ObjectFolder + the digest: the index's path below the release base URL.
std::string ObjectPath(std::string_view sha256);

}  // namespace vexa
