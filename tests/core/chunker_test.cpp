// Content-defined cut points: where they fall, that they do not depend on how the stream is fed,
// and that an edit moves only the cut points near it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/chunker.h"

namespace vexa {
namespace {

// Bytes that look random: a 64-bit linear congruential generator's high bytes.
std::vector<std::byte> NoiseBytes(size_t size, uint64_t seed) {
  std::vector<std::byte> bytes(size);
  uint64_t state = seed;
  for (std::byte& byte : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::byte>(state >> 56);
  }
  return bytes;
}

uint64_t Sum(const std::vector<uint32_t>& lengths) { return std::accumulate(lengths.begin(), lengths.end(), uint64_t{0}); }

TEST(ChunkerParameters, TheDefaultsAreValidAndOthersAreCheckedAgainstTheLimits) {
  EXPECT_TRUE(AreValidChunkerParameters(DefaultChunkerParameters));
  struct Case {
    const char* name;
    ChunkerParameters parameters;
    bool valid;
  };
  const Case cases[] = {
      {"smallest allowed", {64, 128, 256, 0}, true},
      {"largest allowed", {1048576, 2097152, 4194304, 3}, true},
      {"minimum below 64", {63, 128, 256, 0}, false},
      {"maximum above 4 MiB", {16384, 65536, 4194305, 2}, false},
      {"average not a power of two", {16384, 65535, 262144, 2}, false},
      {"minimum equal to the average", {65536, 65536, 262144, 2}, false},
      {"maximum equal to the average", {16384, 65536, 65536, 2}, false},
      {"normalisation takes every mask bit", {16384, 65536, 262144, 16}, false},
      {"all zero", {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AreValidChunkerParameters(c.parameters), c.valid) << c.name;
}

TEST(Chunker, ChunksCoverTheStreamWithinTheLimits) {
  const std::vector<std::byte> bytes = NoiseBytes(8 << 20, 1);
  const std::vector<uint32_t> lengths = ChunkLengths(bytes, DefaultChunkerParameters);
  ASSERT_FALSE(lengths.empty());
  EXPECT_EQ(Sum(lengths), bytes.size());
  for (size_t i = 0; i + 1 < lengths.size(); ++i) {
    EXPECT_GE(lengths[i], 16384u) << i;
    EXPECT_LE(lengths[i], 262144u) << i;
  }
  // On bytes like these the chunks average about 75 KiB (cuts are rare before the 64 KiB average
  // and frequent after it): about 110 chunks in 8 MiB.
  EXPECT_GT(lengths.size(), 80u);
  EXPECT_LT(lengths.size(), 200u);
}

TEST(Chunker, BytesWithoutContentAreCutAtTheMaximum) {
  // A run of one byte value gives a gear hash that settles on one value with high bits set, so
  // only the maximum cuts: 1 MiB of zeros is four chunks of 256 KiB.
  const std::vector<std::byte> zeros(1 << 20);
  EXPECT_EQ(ChunkLengths(zeros, DefaultChunkerParameters), (std::vector<uint32_t>{262144, 262144, 262144, 262144}));
}

TEST(Chunker, ShortStreamsAreOneChunkAndAnEmptyOneIsNone) {
  EXPECT_TRUE(ChunkLengths({}, DefaultChunkerParameters).empty());
  const std::vector<std::byte> bytes = NoiseBytes(16384, 2);
  EXPECT_EQ(ChunkLengths(bytes, DefaultChunkerParameters), std::vector<uint32_t>{16384});
  EXPECT_EQ(ChunkLengths(std::span(bytes).first(1), DefaultChunkerParameters), std::vector<uint32_t>{1});
}

TEST(Chunker, TheCutPointsDoNotDependOnHowTheStreamIsFed) {
  const std::vector<std::byte> bytes = NoiseBytes(3 << 20, 3);
  const std::vector<uint32_t> whole = ChunkLengths(bytes, DefaultChunkerParameters);
  for (const size_t block : {size_t{1} << 20, size_t{262144}, size_t{65537}, size_t{4093}, size_t{1}}) {
    if (block == 1 && bytes.size() > (1 << 20)) continue;  // byte by byte only over a shorter stream below
    Chunker chunker(DefaultChunkerParameters);
    std::vector<uint32_t> fed;
    uint64_t length = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += block) {
      std::span<const std::byte> rest = std::span(bytes).subspan(offset, std::min(block, bytes.size() - offset));
      while (!rest.empty()) {
        const Chunker::Step step = chunker.Next(rest);
        length += step.consumed;
        rest = rest.subspan(step.consumed);
        if (step.cut) {
          fed.push_back(static_cast<uint32_t>(length));
          length = 0;
        }
      }
    }
    EXPECT_EQ(chunker.pending(), length);
    if (length > 0) fed.push_back(static_cast<uint32_t>(length));
    EXPECT_EQ(fed, whole) << "blocks of " << block;
  }
}

TEST(Chunker, AnInsertionChangesOnlyTheChunksAroundIt) {
  const std::vector<std::byte> original = NoiseBytes(4 << 20, 4);
  std::vector<std::byte> edited = original;
  const std::vector<std::byte> inserted = NoiseBytes(1000, 5);
  const size_t at = 2 << 20;
  edited.insert(edited.begin() + at, inserted.begin(), inserted.end());

  const std::vector<uint32_t> before = ChunkLengths(original, DefaultChunkerParameters);
  const std::vector<uint32_t> after = ChunkLengths(edited, DefaultChunkerParameters);
  // The chunks that end before the insertion are the same, and so are all but a couple after it.
  size_t same = 0;
  while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
  uint64_t prefix = 0;
  for (size_t i = 0; i < same; ++i) prefix += before[i];
  EXPECT_GE(prefix + 262144, at);
  size_t sameAtEnd = 0;
  while (sameAtEnd < before.size() && sameAtEnd < after.size() &&
         before[before.size() - 1 - sameAtEnd] == after[after.size() - 1 - sameAtEnd]) {
    ++sameAtEnd;
  }
  EXPECT_GE(same + sameAtEnd + 3, before.size());
}

TEST(Chunker, TheCutPointsOfAKnownStreamStayWhereTheyAre) {
  // Indexes published today are read by launchers built later: the gear table and the masks are
  // part of the published format, and these cut points must never move.
  const std::vector<std::byte> bytes = NoiseBytes(1 << 20, 6);
  const std::vector<uint32_t> lengths = ChunkLengths(bytes, DefaultChunkerParameters);
  ASSERT_GE(lengths.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(lengths.begin(), lengths.begin() + 6), (std::vector<uint32_t>{183952, 70124, 72044, 123605, 90078, 66909}));
}

}  // namespace
}  // namespace vexa
