/*
 * Generates repeatable pseudo-random file contents from a seed and checks files against them.
 * PatternBytes builds the contents in memory, while HoldsPattern regenerates them block by block
 * beside the file and reports the first difference.
 */
#include "tests/support/pattern_bytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace vexa::test {

namespace {

// xorshift64*: cheap, and no 8-byte word repeats within a file.
class Pattern {
 public:
  // The added constant gives seed 0 a non-zero state; from zero, xorshift would produce nothing
  // but zeros.
  explicit Pattern(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

  // The next bytes of the pattern; count is a multiple of 8 except at the very end.
  void Fill(char* out, uint64_t count) {
    uint64_t offset = 0;
    for (; offset + 8 <= count; offset += 8) {
      const uint64_t word = Next();
      std::memcpy(out + offset, &word, 8);
    }
    // For a count of 20, two whole words fill bytes 0 to 15 and four bytes of a third end it. The
    // rest of that word is lost, so a further Fill would not continue the same pattern.
    if (offset < count) {
      const uint64_t word = Next();
      std::memcpy(out + offset, &word, count - offset);
    }
  }

 private:
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  uint64_t state_;
};

}  // namespace

std::string PatternBytes(uint64_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  Pattern(seed).Fill(bytes.data(), size);
  return bytes;
}

::testing::AssertionResult HoldsPattern(const std::filesystem::path& path, uint64_t size, uint64_t seed) {
  std::error_code error;
  const uint64_t length = std::filesystem::file_size(path, error);
  if (error) return ::testing::AssertionFailure() << path.string() << " is missing";
  if (length != size) return ::testing::AssertionFailure() << path.string() << " holds " << length << " bytes, not " << size;
  // A multiple of 8, so that filling in blocks yields the same bytes as the single Fill in
  // PatternBytes.
  constexpr uint64_t Block = 4 << 20;
  std::string expected(Block, '\0'), actual(Block, '\0');
  Pattern pattern(seed);
  std::ifstream in(path, std::ios::binary);
  for (uint64_t offset = 0; offset < size; offset += Block) {
    const uint64_t count = std::min(Block, size - offset);
    pattern.Fill(expected.data(), count);
    in.read(actual.data(), static_cast<std::streamsize>(count));
    // A short read sets the stream's fail state too, so a file that shrinks meanwhile is reported
    // here.
    if (!in) return ::testing::AssertionFailure() << path.string() << " cannot be read at " << offset;
    if (std::memcmp(expected.data(), actual.data(), count) != 0) {
      uint64_t at = 0;
      while (expected[at] == actual[at]) ++at;
      return ::testing::AssertionFailure() << path.string() << " differs at offset " << offset + at;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vexa::test
