// Packed objects: a release file's bytes as zstd frames, so that a launcher receives fewer bytes
// than the file holds. Two forms, both under objects/<sha256 of the object's bytes>, named by the
// file's entry in the release list with one optional key:
//
//   "packed": {"sha256": <64 hex>, "size": <bytes>,
//              "index": {"sha256": <64 hex>, "size": <bytes>}}
//
// * A file with a chunk index ("chunks", core/chunk_index.h) gets a chunked packed object: its
//   chunks in file order, each an independent zstd frame, or stored as it is when zstd does not
//   shrink it by PackedChunkMarginPercent; "index" names its packed index (below), which gives
//   every chunk's packed length, so that any run of chunks is one byte range of the object.
// * A smaller file gets a whole-file packed object instead: one zstd frame that decodes to the
//   whole file, and no "index". Only files of at most MaxWholePackedFileBytes get one.
//
// A file gets a packed object only where it pays: the object is at most (100 -
// PackedObjectMarginPercent) % of the file (and a whole-file object also saves at least
// MinWholePackedSaving bytes, more than the key adds to the release list). Launchers that do not
// know the key ignore it and fetch the file at its path (or its content name) as before; the
// "chunks" key and its version-1 index stay exactly as they are.
//
// The packed index, version 2 of "VXCI": everything version 1 holds, plus each chunk's packed
// length. Little-endian:
//
//   offset  size  field
//        0     4  "VXCI"
//        4     2  format version (2)
//        6     2  chunker (1: the gear-hash chunker of core/chunker.h)
//        8    16  minimum, average and maximum chunk size, normalisation level (4 x uint32)
//       24     8  the file's size
//       32     8  the chunk count
//       40     8  the packed object's size: the sum of the packed lengths
//       48     2  codec (1: zstd frames)
//       50     6  zero
//       56  40 n  per chunk: its length (uint32), its packed length (uint32), its SHA-256 (32 bytes)
//
// A packed length equal to the chunk's length means the chunk is stored as it is; a shorter one is
// a zstd frame that decodes to exactly the chunk (core/packed_frame.h); a longer one is refused. So
// the form needs no flag that could contradict the lengths. Chunk k starts in the packed object at
// the sum of the packed lengths before it.
//
// A packed index is outside input, read with the same care as the version-1 index. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/chunk_index.h"

namespace vexa {

inline constexpr uint16_t PackedIndexVersion = 2;
inline constexpr uint16_t ZstdFramesCodec = 1;
inline constexpr size_t PackedIndexHeaderBytes = 56;
inline constexpr size_t PackedChunkRecordBytes = 8 + DigestBytes;
// As for version 1: 16 MiB describe about 419,000 chunks, a file of some 25 GiB at the default
// average. The publisher writes no packed object for a file that would need more.
inline constexpr uint64_t MaxPackedIndexBytes = MaxChunkIndexBytes;

// The publisher's margins (vexa-publish build): a chunk is stored as a frame only when the frame is
// at least 3 % shorter; a file gets a packed object only when it is at least 3 % shorter than the
// file, and a whole-file object only when it also saves 1 KiB.
inline constexpr uint32_t PackedChunkMarginPercent = 3;
inline constexpr uint32_t PackedObjectMarginPercent = 3;
inline constexpr uint64_t MinWholePackedSaving = 1024;
// Whole-file packed objects: files of at most 4 MiB (the largest chunk a chunker may cut), so that a
// launcher decodes one into a buffer no larger than a chunk's.
inline constexpr uint64_t MaxWholePackedFileBytes = LargestChunkerMaximum;

struct PackedChunk {
  uint32_t length = 0;
  uint32_t packedLength = 0;  // == length: stored as it is; < length: a zstd frame
  ChunkDigest sha256{};

  bool stored() const { return packedLength == length; }
  friend bool operator==(const PackedChunk&, const PackedChunk&) = default;
};

struct PackedIndex {
  ChunkerParameters parameters;
  uint64_t fileSize = 0;
  uint64_t packedSize = 0;
  std::vector<PackedChunk> chunks;  // in file order

  friend bool operator==(const PackedIndex&, const PackedIndex&) = default;
};

// The index the bytes hold, or none unless every rule holds: at most MaxPackedIndexBytes, the
// magic, version 2, chunker 1 with valid parameters, codec 1, the six zero bytes, exactly as many
// records as the count says, every chunk as in version 1 (1 byte to the maximum, at least the
// minimum but for the last, lengths adding up to the file's size), every packed length from 1 to
// its chunk's length, and packed lengths adding up to the packed size. Never raises.
std::optional<PackedIndex> ParsePackedIndex(std::span<const std::byte> bytes);

// The bytes of an index (the publisher's side, and tests).
std::string FormatPackedIndex(const PackedIndex& index);

// The chunks alone, as a version-1 index holds them: what the delta planner takes.
ChunkIndex ChunksOf(const PackedIndex& index);

// Where each chunk starts in the packed object: chunks.size() + 1 offsets, the last one the packed
// size. Chunks [first, first + count) are the bytes [offsets[first], offsets[first + count]).
std::vector<uint64_t> PackedOffsets(const PackedIndex& index);

// The release list's key, and what it names.
inline constexpr char PackedKey[] = "packed";

struct PackedName {
  std::string sha256;  // of the packed object's bytes
  uint64_t size = 0;   // of the packed object's bytes
  // The packed index of a chunked packed object; none for a whole-file packed object.
  std::optional<ChunkIndexName> index;

  friend bool operator==(const PackedName&, const PackedName&) = default;
};

// The packed object a release file's entry names, or none when it names none or names one in a
// form this launcher does not read: digest text, an object of 1 byte to no more than the file
// (fewer for a whole-file object), an index of PackedIndexHeaderBytes to MaxPackedIndexBytes, and
// a whole-file object only for a file of 1 byte to MaxWholePackedFileBytes. fileSize is the
// entry's size. Never raises.
std::optional<PackedName> ReadPackedName(const nlohmann::json& fileEntry, uint64_t fileSize);

}  // namespace vexa
