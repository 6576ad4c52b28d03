// Content-defined chunking: cut points chosen by the bytes themselves (a gear rolling hash with
// normalised chunking), so that an insertion or deletion moves only the cut points near it and
// the chunks elsewhere stay byte-identical between two versions of a file. The publisher and the
// launcher must find the same cut points for the same bytes, on every platform. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vexa {

// What decides the cut points. Recorded in every chunk index, so that the values can change in a
// later release without confusing launchers that read an older index.
struct ChunkerParameters {
  uint32_t minSize = 0;        // no cut before this many bytes of a chunk
  uint32_t averageSize = 0;    // a power of two: the size the masks aim at
  uint32_t maxSize = 0;        // a chunk is cut here at the latest
  uint32_t normalization = 0;  // mask bits added below the average size and taken away above it

  friend bool operator==(const ChunkerParameters&, const ChunkerParameters&) = default;
};

// 16 KiB minimum, 64 KiB average, 256 KiB maximum, normalisation level 2.
inline constexpr ChunkerParameters DefaultChunkerParameters{16384, 65536, 262144, 2};

// The limits any recorded parameters must keep: a chunk fits a read buffer of a few MiB, the
// average is a power of two strictly between the minimum and the maximum, and the masks keep at
// least one bit.
inline constexpr uint32_t SmallestChunkerMinimum = 64;
inline constexpr uint32_t LargestChunkerMaximum = 4194304;
bool AreValidChunkerParameters(const ChunkerParameters& parameters);

// Finds the cut points of one stream fed in blocks of any size: the same bytes give the same
// chunks however they are split into blocks.
class Chunker {
 public:
  // parameters must be valid (AreValidChunkerParameters).
  explicit Chunker(const ChunkerParameters& parameters);

  struct Step {
    size_t consumed = 0;  // bytes of the block that belong to the current chunk
    bool cut = false;     // the current chunk ends after them; the next byte starts a new one
  };

  // Consumes bytes up to and including the next cut point, or the whole block when no cut falls
  // inside it. Call again with the rest of the block after a cut.
  Step Next(std::span<const std::byte> block);

  // Bytes of the current, unfinished chunk: at the end of the stream, the last chunk's length
  // (0 when the stream ended on a cut or was empty).
  uint64_t pending() const { return length_; }

 private:
  uint64_t smallMask_;
  uint64_t largeMask_;
  uint32_t minSize_;
  uint32_t averageSize_;
  uint32_t maxSize_;
  uint64_t hash_ = 0;
  uint64_t length_ = 0;
};

// The lengths of the chunks of a whole buffer, in order; they add up to its size.
std::vector<uint32_t> ChunkLengths(std::span<const std::byte> bytes, const ChunkerParameters& parameters);

}  // namespace vexa
