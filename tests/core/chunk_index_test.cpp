// The chunk index format: what the reader takes, what it refuses, and the name a release list
// gives an index.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/chunk_index.h"

namespace vexa {
namespace {

// The span only points into `text`, so the string must outlive it and must not be resized while
// the view is in use.
std::span<const std::byte> AsBytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

ChunkDigest DigestOf(uint8_t fill) {
  ChunkDigest digest;
  digest.fill(fill);
  return digest;
}

// Two chunks of the default parameters: 20,000 bytes and a last one of 100 bytes.
ChunkIndex TwoChunks() {
  // The first length lies between the minimum of 16,384 and the maximum of 262,144; the last may
  // be shorter than the minimum. Different digest fills make swapped records show up.
  return ChunkIndex{DefaultChunkerParameters, 20100, {{20000, DigestOf(0xAA)}, {100, DigestOf(0xBB)}}};
}

TEST(ChunkIndex, TheBytesAreLaidOutAsDocumented) {
  // The explicit lengths are needed because the literals contain zero bytes, which would otherwise
  // end the string early.
  std::string expected("VXCI\x01\x00\x01\x00", 8);
  // Four little-endian 32-bit values in order: minimum 16,384, average 65,536, maximum 262,144 and
  // normalisation 2.
  expected += std::string("\x00\x40\x00\x00" "\x00\x00\x01\x00" "\x00\x00\x04\x00" "\x02\x00\x00\x00", 16);
  expected += std::string("\x84\x4e\x00\x00\x00\x00\x00\x00", 8);  // 20,100
  expected += std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8);  // two chunks
  expected += std::string("\x20\x4e\x00\x00", 4) + std::string(32, '\xAA');
  expected += std::string("\x64\x00\x00\x00", 4) + std::string(32, '\xBB');
  EXPECT_EQ(FormatChunkIndex(TwoChunks()), expected);
  EXPECT_EQ(ParseChunkIndex(AsBytes(expected)), TwoChunks());
}

TEST(ChunkIndex, AnEmptyFileHasAnIndexWithoutChunks) {
  const ChunkIndex empty{DefaultChunkerParameters, 0, {}};
  const std::string bytes = FormatChunkIndex(empty);
  // No chunks means no 36-byte records, so the header is the whole index.
  EXPECT_EQ(bytes.size(), ChunkIndexHeaderBytes);
  EXPECT_EQ(ParseChunkIndex(AsBytes(bytes)), empty);
}

TEST(ChunkIndex, RefusesEveryMalformedIndex) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
  };
  // Offsets follow the layout checked above: file size at 24, chunk count at 32, records at 40 and
  // 76. Cases that spoil a chunk length also adjust the file size, so the sum still agrees and
  // only the length rule can refuse them.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"a header cut short", [](std::string& b) { b.resize(ChunkIndexHeaderBytes - 1); }},
      {"another magic", [](std::string& b) { b[3] = 'X'; }},
      {"format version 2", [](std::string& b) { b[4] = 2; }},
      {"another chunker", [](std::string& b) { b[6] = 2; }},
      {"an average that is not a power of two", [](std::string& b) { b[12] = 1; }},
      {"a maximum above 4 MiB", [](std::string& b) { b[18] = 0x40; b[19] = 0x01; }},
      {"one byte more", [](std::string& b) { b.push_back('\0'); }},
      {"a record cut short", [](std::string& b) { b.pop_back(); }},
      {"a count above the records", [](std::string& b) { b[32] = 3; }},
      {"a count below the records", [](std::string& b) { b[32] = 1; }},
      {"a file size the lengths do not add up to", [](std::string& b) { b[24] = 0x85; }},
      {"a first chunk below the minimum",  // 16,000 + 100 bytes
       [](std::string& b) { b[40] = '\x80'; b[41] = 0x3E; b[24] = '\xE4'; b[25] = 0x3E; }},
      {"a last chunk of 0 bytes", [](std::string& b) { b[76] = 0; b[24] = 0x20; }},  // 20,000 + 0 bytes
      {"a chunk above the maximum", [](std::string& b) { b[42] = 0x05; b[26] = 0x05; }},  // 347,680 + 100 bytes
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh valid index, so damage from one never carries into the next.
    std::string bytes = FormatChunkIndex(TwoChunks());
    c.spoil(bytes);
    EXPECT_FALSE(ParseChunkIndex(AsBytes(bytes)).has_value()) << c.name;
  }
}

TEST(ChunkIndex, RefusesAnIndexAboveTheSizeLimitUnread) {
  std::string bytes = FormatChunkIndex(TwoChunks());
  // One byte past the limit, with zeros after the two intact records.
  bytes.resize(MaxChunkIndexBytes + 1, '\0');
  EXPECT_FALSE(ParseChunkIndex(AsBytes(bytes)).has_value());
}

TEST(ChunkIndexName, IsReadFromTheEntryOnlyInTheFormThisLauncherKnows) {
  const std::string digest(64, 'c');
  struct Case {
    const char* name;
    nlohmann::json entry;
    bool named;
  };
  // 112 is a 40-byte header plus two 36-byte records, and 39 is one byte short of a header. The
  // `u` suffix makes the JSON library store the number as unsigned.
  const Case cases[] = {
      {"digest and size", {{"chunks", {{"sha256", digest}, {"size", 112u}}}}, true},
      {"extra keys are ignored", {{"chunks", {{"sha256", digest}, {"size", 112u}, {"later", 1}}}}, true},
      {"no key", {{"path", "bin/engine.dll"}}, false},
      {"not an object", {{"chunks", digest}}, false},
      {"no digest", {{"chunks", {{"size", 112u}}}}, false},
      {"an upper-case digest", {{"chunks", {{"sha256", std::string(64, 'C')}, {"size", 112u}}}}, false},
      {"a size that is not an unsigned integer", {{"chunks", {{"sha256", digest}, {"size", -1}}}}, false},
      {"a size below a header", {{"chunks", {{"sha256", digest}, {"size", 39u}}}}, false},
      {"a size above the limit", {{"chunks", {{"sha256", digest}, {"size", MaxChunkIndexBytes + 1}}}}, false},
      {"an entry that is not an object", nlohmann::json::array(), false},
  };
  for (const Case& c : cases) {
    const std::optional<ChunkIndexName> name = ReadChunkIndexName(c.entry);
    EXPECT_EQ(name.has_value(), c.named) << c.name;
    // EXPECT_EQ does not stop the test, so an unexpectedly empty result must not be dereferenced.
    if (name) {
      // The parentheses keep the macro from splitting its argument at the comma inside the braces.
      EXPECT_EQ(*name, (ChunkIndexName{digest, 112})) << c.name;
    }
  }
  EXPECT_EQ(ObjectPath(digest), "objects/" + digest);
}

}  // namespace
}  // namespace vexa
