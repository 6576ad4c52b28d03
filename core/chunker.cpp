#include "core/chunker.h"

#include <algorithm>
#include <array>
#include <bit>

namespace vexa {
namespace {

// The gear table: 256 fixed pseudo-random 64-bit values (SplitMix64 from a fixed seed), computed
// at compile time so that every build holds the same table. Changing it changes every cut point:
// it belongs to the chunker's identity, which chunk indexes record.
constexpr std::array<uint64_t, 256> MakeGearTable() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x5645584143444331ull;  // "VEXACDC1"
  for (uint64_t& value : table) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    value = z ^ (z >> 31);
  }
  return table;
}

constexpr std::array<uint64_t, 256> Gear = MakeGearTable();

// A mask of the highest `bits` bits: the gear hash shifts left once per byte, so its high bits
// depend on the last 64 bytes, its low bits only on the last few.
constexpr uint64_t HighBits(uint32_t bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }

}  // namespace

bool AreValidChunkerParameters(const ChunkerParameters& p) {
  if (p.minSize < SmallestChunkerMinimum || p.maxSize > LargestChunkerMaximum) return false;
  if (!(p.minSize < p.averageSize && p.averageSize < p.maxSize)) return false;
  if (!std::has_single_bit(p.averageSize)) return false;
  const uint32_t bits = static_cast<uint32_t>(std::countr_zero(p.averageSize));
  return p.normalization < bits && bits + p.normalization < 64;
}

Chunker::Chunker(const ChunkerParameters& parameters)
    : minSize_(parameters.minSize), averageSize_(parameters.averageSize), maxSize_(parameters.maxSize) {
  const uint32_t bits = static_cast<uint32_t>(std::countr_zero(parameters.averageSize));
  // Normalised chunking: harder to cut before the average size, easier after it, which narrows
  // the spread of chunk sizes around the average.
  smallMask_ = HighBits(bits + parameters.normalization);
  largeMask_ = HighBits(bits - parameters.normalization);
}

Chunker::Step Chunker::Next(std::span<const std::byte> block) {
  const size_t size = block.size();
  size_t used = 0;
  // Hashes the block's bytes while the chunk is shorter than `until`, cutting where the masked
  // hash is zero. True when it cut.
  auto scan = [&](uint64_t mask, uint64_t until) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size - used, until - length_));
    const std::byte* bytes = block.data() + used;
    uint64_t hash = hash_;
    for (size_t k = 0; k < count; ++k) {
      hash = (hash << 1) + Gear[static_cast<uint8_t>(bytes[k])];
      if ((hash & mask) == 0) {
        used += k + 1;
        length_ += k + 1;
        return true;
      }
    }
    hash_ = hash;
    used += count;
    length_ += count;
    return false;
  };

  while (used < size) {
    bool cut = false;
    if (length_ < minSize_) {
      // No cut can fall before the minimum, so its bytes are not even hashed.
      const size_t skip = static_cast<size_t>(std::min<uint64_t>(size - used, minSize_ - length_));
      used += skip;
      length_ += skip;
      continue;
    }
    if (length_ < averageSize_) {
      cut = scan(smallMask_, averageSize_);
    } else {
      cut = scan(largeMask_, maxSize_) || length_ == maxSize_;
    }
    if (cut) {
      hash_ = 0;
      length_ = 0;
      return Step{used, true};
    }
  }
  return Step{used, false};
}

std::vector<uint32_t> ChunkLengths(std::span<const std::byte> bytes, const ChunkerParameters& parameters) {
  std::vector<uint32_t> lengths;
  Chunker chunker(parameters);
  uint64_t length = 0;
  while (!bytes.empty()) {
    const Chunker::Step step = chunker.Next(bytes);
    length += step.consumed;
    bytes = bytes.subspan(step.consumed);
    if (step.cut) {
      lengths.push_back(static_cast<uint32_t>(length));
      length = 0;
    }
  }
  if (length > 0) lengths.push_back(static_cast<uint32_t>(length));
  return lengths;
}

}  // namespace vexa
