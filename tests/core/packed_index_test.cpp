// The packed index (version 2 of the chunk index format) and the "packed" key of a file's entry:
// what the readers take, what they refuse, and where a run of chunks lies in the packed object.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/packed_index.h"
#include "core/release_list.h"
#include "release_test_util.h"

namespace vexa {
namespace {

// The span points into the string and copies nothing, so the string must outlive its use. A
// temporary such as the result of FormatPackedIndex, passed straight into a parse call, lives
// until the end of that full expression.
std::span<const std::byte> IndexBytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

ChunkDigest Filled(uint8_t fill) {
  ChunkDigest digest;
  digest.fill(fill);
  return digest;
}

// Three chunks of the default parameters: 20,000 bytes as a frame of 5,000, 30,000 stored as they
// are, and a last one of 100 bytes as a frame of 60.
PackedIndex ThreeChunks() {
  // The totals agree with the records, as the parser demands: 20,000 + 30,000 + 100 = 50,100 bytes
  // of file and 5,000 + 30,000 + 60 = 35,060 packed. A different digest fill for each chunk makes
  // swapped records show. The last chunk may be shorter than the 16,384-byte minimum, the first
  // may not.
  return PackedIndex{DefaultChunkerParameters,
                     50100,
                     35060,
                     {{20000, 5000, Filled(0xAA)}, {30000, 30000, Filled(0xBB)}, {100, 60, Filled(0xCC)}}};
}

TEST(PackedIndex, TheBytesAreLaidOutAsDocumented) {
  // The length is given with the literal because a std::string built from a bare literal ends at
  // its first zero byte. After the magic stand two little-endian 16-bit numbers: the format
  // version 2 at offset 4 and the chunker 1 at offset 6.
  std::string expected("VXCI\x02\x00\x01\x00", 8);
  // Little-endian 32-bit parameters from offset 8: minimum 0x4000 = 16,384, average 0x10000 =
  // 65,536, maximum 0x40000 = 262,144, then a 2.
  expected += std::string("\x00\x40\x00\x00" "\x00\x00\x01\x00" "\x00\x00\x04\x00" "\x02\x00\x00\x00", 16);
  expected += std::string("\xB4\xC3\x00\x00\x00\x00\x00\x00", 8);  // 50,100
  expected += std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8);  // three chunks
  expected += std::string("\xF4\x88\x00\x00\x00\x00\x00\x00", 8);  // 35,060 packed
  expected += std::string("\x01\x00" "\x00\x00\x00\x00\x00\x00", 8);  // zstd frames, then zeros
  // Records start at offset 56 and take 40 bytes: chunk length, packed length, digest. Here 0x4E20
  // is 20,000 and 0x1388 is 5,000. Three of them make an index of 56 + 120 = 176 bytes.
  expected += std::string("\x20\x4E\x00\x00" "\x88\x13\x00\x00", 8) + std::string(32, '\xAA');
  expected += std::string("\x30\x75\x00\x00" "\x30\x75\x00\x00", 8) + std::string(32, '\xBB');
  expected += std::string("\x64\x00\x00\x00" "\x3C\x00\x00\x00", 8) + std::string(32, '\xCC');
  EXPECT_EQ(FormatPackedIndex(ThreeChunks()), expected);
  ASSERT_EQ(ParsePackedIndex(IndexBytes(expected)), ThreeChunks());

  const PackedIndex index = ThreeChunks();
  // A chunk counts as stored when its two lengths are equal, 30,000 and 30,000 for the second; the
  // index has no flag for it.
  EXPECT_FALSE(index.chunks[0].stored());
  EXPECT_TRUE(index.chunks[1].stored());
  // There is one offset more than there are chunks, so chunk i lies between offsets i and i + 1
  // and a run needs only its two ends: the last two chunks fill bytes 5,000 to 35,060.
  EXPECT_EQ(PackedOffsets(index), (std::vector<uint64_t>{0, 5000, 35000, 35060}));
  const ChunkIndex chunks = ChunksOf(index);
  EXPECT_EQ(chunks, (ChunkIndex{DefaultChunkerParameters, 50100,
                                {{20000, Filled(0xAA)}, {30000, Filled(0xBB)}, {100, Filled(0xCC)}}}));
}

TEST(PackedIndex, RefusesEveryMalformedIndex) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
  };
  // A case that breaks a rule about one length also adjusts the matching total, so that the sums
  // still agree and only the rule named can refuse it. With a packed length of 0, for example, the
  // packed size becomes 0x756C = 30,060, which is 30,000 + 60. Offsets to know: file size 24,
  // chunk count 32, packed size 40, codec 48, first record 56.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"a header cut short", [](std::string& b) { b.resize(PackedIndexHeaderBytes - 1); }},
      {"another magic", [](std::string& b) { b[0] = 'W'; }},
      {"format version 1", [](std::string& b) { b[4] = 1; }},
      {"format version 3", [](std::string& b) { b[4] = 3; }},
      {"another chunker", [](std::string& b) { b[6] = 2; }},
      {"a minimum above the average", [](std::string& b) { b[10] = 0x02; }},
      {"another codec", [](std::string& b) { b[48] = 2; }},
      {"no codec", [](std::string& b) { b[48] = 0; }},
      {"a reserved byte set", [](std::string& b) { b[55] = 1; }},
      {"one byte more", [](std::string& b) { b.push_back('\0'); }},
      {"a record cut short", [](std::string& b) { b.pop_back(); }},
      {"a count above the records", [](std::string& b) { b[32] = 4; }},
      {"a count below the records", [](std::string& b) { b[32] = 2; }},
      {"a file size the lengths do not add up to", [](std::string& b) { b[24] = '\xB5'; }},
      {"a packed size the packed lengths do not add up to", [](std::string& b) { b[40] = '\xF5'; }},
      {"a packed length of 0", [](std::string& b) { b[60] = 0; b[61] = 0; b[40] = '\x6C'; b[41] = 0x75; }},
      {"a packed length above the chunk's",  // 20,001 of 20,000
       [](std::string& b) { b[60] = 0x21; b[61] = 0x4E; b[40] = '\x8D'; b[41] = '\xC3'; }},
      {"a first chunk below the minimum",  // 16,000 bytes, packed 5,000
       [](std::string& b) { b[56] = '\x80'; b[57] = 0x3E; b[24] = '\x14'; b[25] = '\xB4'; }},
      {"a chunk above the maximum",  // 347,680 bytes
       [](std::string& b) { b[58] = 0x05; b[26] = 0x05; }},
  };
  for (const Case& c : cases) {
    // Every case starts from a freshly written index, so no damage carries over to the next one.
    std::string bytes = FormatPackedIndex(ThreeChunks());
    c.spoil(bytes);
    EXPECT_FALSE(ParsePackedIndex(IndexBytes(bytes)).has_value()) << c.name;
  }
}

TEST(PackedIndex, TheTwoVersionsNeverReadEachOther) {
  const PackedIndex packed = ThreeChunks();
  // Both indexes describe the same chunks, so the refusals come from the format and not from the
  // content.
  const ChunkIndex chunks = ChunksOf(packed);
  EXPECT_FALSE(ParseChunkIndex(IndexBytes(FormatPackedIndex(packed))).has_value());
  EXPECT_FALSE(ParsePackedIndex(IndexBytes(FormatChunkIndex(chunks))).has_value());
}

TEST(PackedIndex, AnEmptyFileAndTheSizeLimit) {
  // An empty file has no chunks and both sizes 0: its index is the 56-byte header alone, and it
  // reads back equal.
  const PackedIndex empty{DefaultChunkerParameters, 0, 0, {}};
  EXPECT_EQ(ParsePackedIndex(IndexBytes(FormatPackedIndex(empty))), empty);
  std::string bytes = FormatPackedIndex(ThreeChunks());
  bytes.resize(MaxPackedIndexBytes + 1, '\0');
  EXPECT_FALSE(ParsePackedIndex(IndexBytes(bytes)).has_value());
}

TEST(PackedName, IsReadFromTheEntryOnlyInTheFormThisLauncherKnows) {
  const std::string object(64, 'd');
  const std::string index(64, 'e');
  using nlohmann::json;
  // 136 bytes is the size of an index of two chunks, 56 + 2 * 40. The case with 55 bytes is one
  // short of a header.
  const json indexName = {{"sha256", index}, {"size", 136u}};
  struct Case {
    const char* name;
    json packed;
    uint64_t fileSize;
    std::optional<PackedName> read;
  };
  const PackedName chunked{object, 900, ChunkIndexName{index, 136}};
  const PackedName whole{object, 900, std::nullopt};
  // An object with an index may be as large as its file, but a whole-file object must be smaller:
  // 900 bytes of 900 pass with an index and are refused without one. A key that breaks a rule
  // reads as no packed object, never as an error.
  const Case cases[] = {
      {"a chunked object", {{"sha256", object}, {"size", 900u}, {"index", indexName}}, 50000, chunked},
      {"as large as the file", {{"sha256", object}, {"size", 900u}, {"index", indexName}}, 900, chunked},
      {"extra keys are ignored", {{"sha256", object}, {"size", 900u}, {"index", indexName}, {"later", 2}}, 50000, chunked},
      {"a whole-file object", {{"sha256", object}, {"size", 900u}}, 50000, whole},
      {"a whole-file object of the largest file", {{"sha256", object}, {"size", 900u}}, MaxWholePackedFileBytes, whole},
      {"a whole-file object of a larger file", {{"sha256", object}, {"size", 900u}}, MaxWholePackedFileBytes + 1,
       std::nullopt},
      {"a whole-file object as large as the file", {{"sha256", object}, {"size", 900u}}, 900, std::nullopt},
      {"an object larger than the file", {{"sha256", object}, {"size", 900u}, {"index", indexName}}, 899, std::nullopt},
      {"an empty object", {{"sha256", object}, {"size", 0u}, {"index", indexName}}, 50000, std::nullopt},
      {"an empty file", {{"sha256", object}, {"size", 900u}}, 0, std::nullopt},
      {"not an object", object, 50000, std::nullopt},
      {"no digest", {{"size", 900u}, {"index", indexName}}, 50000, std::nullopt},
      {"an upper-case digest", {{"sha256", std::string(64, 'D')}, {"size", 900u}}, 50000, std::nullopt},
      {"a negative size", {{"sha256", object}, {"size", -1}}, 50000, std::nullopt},
      {"an index that is not an object", {{"sha256", object}, {"size", 900u}, {"index", index}}, 50000, std::nullopt},
      {"an index below a header",
       {{"sha256", object}, {"size", 900u}, {"index", {{"sha256", index}, {"size", 55u}}}}, 50000, std::nullopt},
      {"an index above the limit",
       {{"sha256", object}, {"size", 900u}, {"index", {{"sha256", index}, {"size", MaxPackedIndexBytes + 1}}}}, 50000,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPackedName(json{{"path", "content/a.vpk"}, {"packed", c.packed}}, c.fileSize), c.read) << c.name;
  }
  // An entry without the key, and a value that is not even an object, give the same empty answer
  // without throwing.
  EXPECT_EQ(ReadPackedName(json{{"path", "content/a.vpk"}}, 50000), std::nullopt);
  EXPECT_EQ(ReadPackedName(json::array(), 50000), std::nullopt);
}

TEST(PackedName, AReleaseListWithPackedKeysReadsAsTheSameListWithout) {
  nlohmann::json plain = test::ValidReleaseDocument();
  plain["files"].push_back(test::FileEntry("content/maps/big.bsp", 5000000));
  plain["files"].push_back(test::FileEntry("content/readme.txt", 30000));
  nlohmann::json packed = plain;
  // The sizes respect the rules of the key: 3,000,000 packed bytes for a file of 5,000,000, and
  // below 9,000 for one of 30,000 without an index.
  const nlohmann::json chunked = {{"sha256", test::FakeDigest('d')},
                                  {"size", 3000000u},
                                  {"index", {{"sha256", test::FakeDigest('e')}, {"size", 5000u}}}};
  for (nlohmann::json& file : packed["files"]) {
    if (file["path"] == "content/maps/big.bsp") file["packed"] = chunked;
    if (file["path"] == "content/readme.txt") file["packed"] = {{"sha256", test::FakeDigest('f')}, {"size", 9000u}};
    // A text where an object is expected leaves this entry without a packed object, while the
    // release as a whole stays valid.
    if (file["path"] == "content/version.inf") file["packed"] = "a form this launcher does not know";
  }
  const Release withKeys = ValidateRelease(packed);
  Release withoutKeys = ValidateRelease(plain);
  // Nothing but the entries' packed objects differs.
  withoutKeys.entries.at("content/maps/big.bsp").packed = PackedName{test::FakeDigest('d'), 3000000,
                                                                      ChunkIndexName{test::FakeDigest('e'), 5000}};
  withoutKeys.entries.at("content/readme.txt").packed = PackedName{test::FakeDigest('f'), 9000, std::nullopt};
  EXPECT_EQ(withKeys.entries, withoutKeys.entries);
  // The total counts the files' own sizes, so packed objects do not lower it.
  EXPECT_EQ(withKeys.totalBytes, withoutKeys.totalBytes);
  EXPECT_FALSE(withKeys.entries.at("content/version.inf").packed.has_value());
}

}  // namespace
}  // namespace vexa
