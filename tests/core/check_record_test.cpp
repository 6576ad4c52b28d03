// The check record's format: the bytes as documented, what the parser takes back, and every
// refusal, each shown by one change to a good record.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/check_record.h"

namespace vexa {
namespace {

std::span<const std::byte> RecordSpan(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

Digest FilledDigest(uint8_t fill) {
  Digest digest;
  digest.fill(fill);
  return digest;
}

// Two files: a map without a chunk map, then the engine with one.
CheckRecord TwoFiles() {
  CheckRecord record;
  record.folder = "Z:\\Games\\SA";
  record.folderIdentity = {0x11223344, 0x0102030405060708};
  record.schedule = {0x01D9000000000000, 3};
  record.files.push_back({"bin/engine.dll", {5, 7, 9, 11}, FilledDigest(0xAA), ChunkIndexName{std::string(64, 'c'), 76}});
  record.files.push_back({"content/a.vpk", {300, 400, 9, 12}, FilledDigest(0xBB), std::nullopt});
  return record;
}

std::string Field(uint64_t value, size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(CheckRecord, TheBytesAreLaidOutAsDocumented) {
  std::string expected = "VXCR" + Field(1, 2) + Field(0, 2) + Field(0x11223344, 4) + Field(0x0102030405060708, 8) +
                         Field(0x01D9000000000000, 8) + Field(3, 4) + Field(11, 2) + Field(2, 8) + "Z:\\Games\\SA";
  ASSERT_EQ(expected.size(), CheckRecordHeaderBytes + 11);
  expected += Field(14, 2) + "bin/engine.dll" + Field(5, 8) + Field(7, 8) + Field(9, 4) + Field(11, 8) +
              std::string(32, '\xAA') + Field(1, 1) + std::string(32, '\xCC') + Field(76, 8);
  expected += Field(13, 2) + "content/a.vpk" + Field(300, 8) + Field(400, 8) + Field(9, 4) + Field(12, 8) +
              std::string(32, '\xBB') + Field(0, 1);
  EXPECT_EQ(FormatCheckRecord(TwoFiles()), expected);
  const ParsedCheckRecord parsed = ParseCheckRecord(RecordSpan(expected));
  EXPECT_EQ(parsed.refusal, CheckRecordRefusal::None);
  EXPECT_EQ(parsed.record, TwoFiles());
}

TEST(CheckRecord, ARecordOfNoFilesAndOneOfManyReadBack) {
  CheckRecord empty = TwoFiles();
  empty.files.clear();
  EXPECT_EQ(ParseCheckRecord(RecordSpan(FormatCheckRecord(empty))).record, empty);

  CheckRecord many = TwoFiles();
  many.files.clear();
  for (int i = 0; i < 3000; ++i) {
    char path[32];
    std::snprintf(path, sizeof(path), "content/f%05d.vpk", i);
    many.files.push_back({path, {uint64_t(i), uint64_t(i) * 7, 1, uint64_t(i) + 100}, FilledDigest(uint8_t(i)),
                          i % 2 ? std::optional<ChunkIndexName>(ChunkIndexName{std::string(64, 'a'), 40}) : std::nullopt});
  }
  EXPECT_EQ(ParseCheckRecord(RecordSpan(FormatCheckRecord(many))).record, many);
}

TEST(CheckRecord, FindsAFileByItsLowerCasedPath) {
  const CheckRecord record = TwoFiles();
  ASSERT_NE(record.Find("content/a.vpk"), nullptr);
  EXPECT_EQ(record.Find("content/a.vpk")->stamp.size, 300u);
  EXPECT_EQ(record.Find("bin/engine.dll")->stamp.size, 5u);
  EXPECT_EQ(record.Find("Content/A.vpk"), nullptr);
  EXPECT_EQ(record.Find("content/b.vpk"), nullptr);
  EXPECT_EQ(record.Find(""), nullptr);
}

// Offsets into FormatCheckRecord(TwoFiles()).
constexpr size_t FolderEnd = CheckRecordHeaderBytes + 11;
constexpr size_t FirstPath = FolderEnd + 2;
constexpr size_t FirstFlags = FirstPath + 14 + 8 + 8 + 4 + 8 + 32;
constexpr size_t FirstMapSize = FirstFlags + 1 + 32;
constexpr size_t SecondFile = FirstMapSize + 8;
constexpr size_t SecondFlags = SecondFile + 2 + 13 + 8 + 8 + 4 + 8 + 32;

void Put(std::string& bytes, size_t offset, uint64_t value, size_t width) { bytes.replace(offset, width, Field(value, width)); }

struct RefusalCase {
  const char* name;
  std::function<void(std::string&)> change;
  CheckRecordRefusal refusal;
};

TEST(CheckRecord, EveryRuleRefusesTheWholeRecord) {
  const std::vector<RefusalCase> cases = {
      {"empty", [](std::string& b) { b.clear(); }, CheckRecordRefusal::Size},
      {"cut inside the header", [](std::string& b) { b.resize(CheckRecordHeaderBytes - 1); }, CheckRecordRefusal::Size},
      {"longer than any record", [](std::string& b) { b.resize(MaxCheckRecordBytes + 1); }, CheckRecordRefusal::Size},
      {"other magic", [](std::string& b) { b[3] = 'I'; }, CheckRecordRefusal::Magic},
      {"version 2", [](std::string& b) { Put(b, 4, 2, 2); }, CheckRecordRefusal::Version},
      {"version 0", [](std::string& b) { Put(b, 4, 0, 2); }, CheckRecordRefusal::Version},
      {"header flags", [](std::string& b) { Put(b, 6, 1, 2); }, CheckRecordRefusal::Flags},
      {"no folder", [](std::string& b) { Put(b, 32, 0, 2); }, CheckRecordRefusal::FolderPath},
      {"folder too long", [](std::string& b) { Put(b, 32, MaxRecordedFolderBytes + 1, 2); }, CheckRecordRefusal::FolderPath},
      {"folder past the end", [](std::string& b) { b.resize(CheckRecordHeaderBytes + 5); }, CheckRecordRefusal::FolderPath},
      {"NUL in the folder", [](std::string& b) { b[CheckRecordHeaderBytes + 2] = '\0'; }, CheckRecordRefusal::FolderPath},
      {"count the bytes cannot hold", [](std::string& b) { Put(b, 34, uint64_t(1) << 40, 8); }, CheckRecordRefusal::Count},
      {"one file more than there are", [](std::string& b) { Put(b, 34, 3, 8); }, CheckRecordRefusal::Truncated},
      {"cut short of what the count needs", [](std::string& b) { b.resize(SecondFile + 1); }, CheckRecordRefusal::Count},
      {"cut inside a path length", [](std::string& b) {
         // A long first path, so that the count still fits the bytes left.
         CheckRecord record = TwoFiles();
         record.files[0].path = "bin/" + std::string(200, 'e') + ".dll";
         b = FormatCheckRecord(record);
         b.resize(b.size() - (2 + 13 + 61) + 1);
       }, CheckRecordRefusal::Truncated},
      {"cut inside a file", [](std::string& b) { b.resize(SecondFlags); }, CheckRecordRefusal::Truncated},
      {"cut inside a chunk map", [](std::string& b) { b.resize(FirstMapSize + 4); Put(b, 34, 1, 8); },
       CheckRecordRefusal::Truncated},
      {"empty path", [](std::string& b) { Put(b, FolderEnd, 0, 2); }, CheckRecordRefusal::PathLength},
      {"path too long", [](std::string& b) { Put(b, FolderEnd, 241, 2); }, CheckRecordRefusal::PathLength},
      {"path in capitals", [](std::string& b) { b[FirstPath] = 'B'; }, CheckRecordRefusal::Path},
      {"path going up", [](std::string& b) { b.replace(FirstPath, 14, "../engine.dll0"); }, CheckRecordRefusal::Path},
      {"path with a backslash", [](std::string& b) { b[FirstPath + 3] = '\\'; }, CheckRecordRefusal::Path},
      {"paths out of order", [](std::string& b) { b.replace(SecondFile + 2, 13, "bin/aaaaa.dll"); },
       CheckRecordRefusal::Order},
      {"a path twice", [](std::string& b) {
         // The second file under the first one's path (both 14 bytes long).
         b.replace(SecondFile, 15, Field(14, 2) + "bin/engine.dll");
       }, CheckRecordRefusal::Order},
      {"file flags 2", [](std::string& b) { Put(b, SecondFlags, 2, 1); }, CheckRecordRefusal::FileFlags},
      {"file flags 3", [](std::string& b) { Put(b, FirstFlags, 3, 1); }, CheckRecordRefusal::FileFlags},
      {"chunk map below a header", [](std::string& b) { Put(b, FirstMapSize, ChunkIndexHeaderBytes - 1, 8); },
       CheckRecordRefusal::ChunkMapSize},
      {"chunk map above the largest index", [](std::string& b) { Put(b, FirstMapSize, MaxChunkIndexBytes + 1, 8); },
       CheckRecordRefusal::ChunkMapSize},
      {"one byte after the last file", [](std::string& b) { b.push_back('\0'); }, CheckRecordRefusal::TrailingBytes},
      {"one file fewer than there are", [](std::string& b) { Put(b, 34, 1, 8); }, CheckRecordRefusal::TrailingBytes},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = FormatCheckRecord(TwoFiles());
    c.change(bytes);
    const ParsedCheckRecord parsed = ParseCheckRecord(RecordSpan(bytes));
    EXPECT_EQ(parsed.refusal, c.refusal);
    EXPECT_FALSE(parsed.record.has_value());
  }
}

TEST(CheckRecord, TheEdgesOfEachRuleAreTaken) {
  CheckRecord record = TwoFiles();
  record.folder = std::string(MaxRecordedFolderBytes, 'f');
  record.files[0].path = "content/" + std::string(228, 'x') + ".vpk";  // 240 bytes
  record.files[0].chunkMap = ChunkIndexName{std::string(64, '0'), MaxChunkIndexBytes};
  record.files[1].path = "content/z.vpk";
  record.files[1].chunkMap = ChunkIndexName{std::string(64, 'f'), ChunkIndexHeaderBytes};
  record.schedule = {~uint64_t{0}, ~uint32_t{0}};
  record.files[1].stamp = {~uint64_t{0}, ~uint64_t{0}, ~uint32_t{0}, ~uint64_t{0}};
  const ParsedCheckRecord parsed = ParseCheckRecord(RecordSpan(FormatCheckRecord(record)));
  EXPECT_EQ(parsed.refusal, CheckRecordRefusal::None);
  EXPECT_EQ(parsed.record, record);
}

}  // namespace
}  // namespace vexa
