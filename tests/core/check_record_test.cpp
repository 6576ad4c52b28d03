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

std::span<const std::byte> CheckRecordSpan(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

Digest CheckRecordDigest(uint8_t fill) {
  Digest digest;
  digest.fill(fill);
  return digest;
}

// Two files: a map without a chunk map, then the engine with one.
CheckRecord TwoRecordedFiles() {
  CheckRecord record;
  record.folder = "Z:\\Games\\SA";
  record.folderIdentity = {0x11223344, 0x0102030405060708};
  record.schedule = {0x01D9000000000000, 3};
  record.files.push_back({"bin/engine.dll", {5, 7, 9, 11}, CheckRecordDigest(0xAA), ChunkIndexName{std::string(64, 'c'), 76}});
  record.files.push_back({"content/a.vpk", {300, 400, 9, 12}, CheckRecordDigest(0xBB), std::nullopt});
  return record;
}

std::string RecordField(uint64_t value, size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(CheckRecord, TheBytesAreLaidOutAsDocumented) {
  std::string expected = "VXCR" + RecordField(1, 2) + RecordField(0, 2) + RecordField(0x11223344, 4) + RecordField(0x0102030405060708, 8) +
                         RecordField(0x01D9000000000000, 8) + RecordField(3, 4) + RecordField(11, 2) + RecordField(2, 8) + "Z:\\Games\\SA";
  ASSERT_EQ(expected.size(), CheckRecordHeaderBytes + 11);
  expected += RecordField(14, 2) + "bin/engine.dll" + RecordField(5, 8) + RecordField(7, 8) + RecordField(9, 4) + RecordField(11, 8) +
              std::string(32, '\xAA') + RecordField(1, 1) + std::string(32, '\xCC') + RecordField(76, 8);
  expected += RecordField(13, 2) + "content/a.vpk" + RecordField(300, 8) + RecordField(400, 8) + RecordField(9, 4) + RecordField(12, 8) +
              std::string(32, '\xBB') + RecordField(0, 1);
  EXPECT_EQ(FormatCheckRecord(TwoRecordedFiles()), expected);
  const ParsedCheckRecord parsed = ParseCheckRecord(CheckRecordSpan(expected));
  EXPECT_EQ(parsed.refusal, CheckRecordRefusal::None);
  EXPECT_EQ(parsed.record, TwoRecordedFiles());
}

TEST(CheckRecord, ARecordOfNoFilesAndOneOfManyReadBack) {
  CheckRecord empty = TwoRecordedFiles();
  empty.files.clear();
  EXPECT_EQ(ParseCheckRecord(CheckRecordSpan(FormatCheckRecord(empty))).record, empty);

  CheckRecord many = TwoRecordedFiles();
  many.files.clear();
  for (int i = 0; i < 3000; ++i) {
    char path[32];
    std::snprintf(path, sizeof(path), "content/f%05d.vpk", i);
    many.files.push_back({path, {uint64_t(i), uint64_t(i) * 7, 1, uint64_t(i) + 100}, CheckRecordDigest(uint8_t(i)),
                          i % 2 ? std::optional<ChunkIndexName>(ChunkIndexName{std::string(64, 'a'), 40}) : std::nullopt});
  }
  EXPECT_EQ(ParseCheckRecord(CheckRecordSpan(FormatCheckRecord(many))).record, many);
}

TEST(CheckRecord, FindsAFileByItsLowerCasedPath) {
  const CheckRecord record = TwoRecordedFiles();
  ASSERT_NE(record.Find("content/a.vpk"), nullptr);
  EXPECT_EQ(record.Find("content/a.vpk")->stamp.size, 300u);
  EXPECT_EQ(record.Find("bin/engine.dll")->stamp.size, 5u);
  EXPECT_EQ(record.Find("Content/A.vpk"), nullptr);
  EXPECT_EQ(record.Find("content/b.vpk"), nullptr);
  EXPECT_EQ(record.Find(""), nullptr);
}

// Offsets into FormatCheckRecord(TwoRecordedFiles()).
constexpr size_t RecordFolderEnd = CheckRecordHeaderBytes + 11;
constexpr size_t RecordFirstPath = RecordFolderEnd + 2;
constexpr size_t RecordFirstFlags = RecordFirstPath + 14 + 8 + 8 + 4 + 8 + 32;
constexpr size_t RecordFirstMapSize = RecordFirstFlags + 1 + 32;
constexpr size_t RecordSecondFile = RecordFirstMapSize + 8;
constexpr size_t RecordSecondFlags = RecordSecondFile + 2 + 13 + 8 + 8 + 4 + 8 + 32;

void PutRecordField(std::string& bytes, size_t offset, uint64_t value, size_t width) { bytes.replace(offset, width, RecordField(value, width)); }

struct RecordRefusalCase {
  const char* name;
  std::function<void(std::string&)> change;
  CheckRecordRefusal refusal;
};

TEST(CheckRecord, EveryRuleRefusesTheWholeRecord) {
  const std::vector<RecordRefusalCase> cases = {
      {"empty", [](std::string& b) { b.clear(); }, CheckRecordRefusal::Size},
      {"cut inside the header", [](std::string& b) { b.resize(CheckRecordHeaderBytes - 1); }, CheckRecordRefusal::Size},
      {"longer than any record", [](std::string& b) { b.resize(MaxCheckRecordBytes + 1); }, CheckRecordRefusal::Size},
      {"other magic", [](std::string& b) { b[3] = 'I'; }, CheckRecordRefusal::Magic},
      {"version 2", [](std::string& b) { PutRecordField(b, 4, 2, 2); }, CheckRecordRefusal::Version},
      {"version 0", [](std::string& b) { PutRecordField(b, 4, 0, 2); }, CheckRecordRefusal::Version},
      {"header flags", [](std::string& b) { PutRecordField(b, 6, 1, 2); }, CheckRecordRefusal::Flags},
      {"no folder", [](std::string& b) { PutRecordField(b, 32, 0, 2); }, CheckRecordRefusal::FolderPath},
      {"folder too long", [](std::string& b) { PutRecordField(b, 32, MaxRecordedFolderBytes + 1, 2); }, CheckRecordRefusal::FolderPath},
      {"folder past the end", [](std::string& b) { b.resize(CheckRecordHeaderBytes + 5); }, CheckRecordRefusal::FolderPath},
      {"NUL in the folder", [](std::string& b) { b[CheckRecordHeaderBytes + 2] = '\0'; }, CheckRecordRefusal::FolderPath},
      {"count the bytes cannot hold", [](std::string& b) { PutRecordField(b, 34, uint64_t(1) << 40, 8); }, CheckRecordRefusal::Count},
      {"one file more than there are", [](std::string& b) { PutRecordField(b, 34, 3, 8); }, CheckRecordRefusal::Truncated},
      {"cut short of what the count needs", [](std::string& b) { b.resize(RecordSecondFile + 1); }, CheckRecordRefusal::Count},
      {"cut inside a path length", [](std::string& b) {
         // A long first path, so that the count still fits the bytes left.
         CheckRecord record = TwoRecordedFiles();
         record.files[0].path = "bin/" + std::string(200, 'e') + ".dll";
         b = FormatCheckRecord(record);
         b.resize(b.size() - (2 + 13 + 61) + 1);
       }, CheckRecordRefusal::Truncated},
      {"cut inside a file", [](std::string& b) { b.resize(RecordSecondFlags); }, CheckRecordRefusal::Truncated},
      {"cut inside a chunk map", [](std::string& b) { b.resize(RecordFirstMapSize + 4); PutRecordField(b, 34, 1, 8); },
       CheckRecordRefusal::Truncated},
      {"empty path", [](std::string& b) { PutRecordField(b, RecordFolderEnd, 0, 2); }, CheckRecordRefusal::PathLength},
      {"path too long", [](std::string& b) { PutRecordField(b, RecordFolderEnd, 241, 2); }, CheckRecordRefusal::PathLength},
      {"path in capitals", [](std::string& b) { b[RecordFirstPath] = 'B'; }, CheckRecordRefusal::Path},
      {"path going up", [](std::string& b) { b.replace(RecordFirstPath, 14, "../engine.dll0"); }, CheckRecordRefusal::Path},
      {"path with a backslash", [](std::string& b) { b[RecordFirstPath + 3] = '\\'; }, CheckRecordRefusal::Path},
      {"paths out of order", [](std::string& b) { b.replace(RecordSecondFile + 2, 13, "bin/aaaaa.dll"); },
       CheckRecordRefusal::Order},
      {"a path twice", [](std::string& b) {
         // The second file under the first one's path (both 14 bytes long).
         b.replace(RecordSecondFile, 15, RecordField(14, 2) + "bin/engine.dll");
       }, CheckRecordRefusal::Order},
      {"file flags 2", [](std::string& b) { PutRecordField(b, RecordSecondFlags, 2, 1); }, CheckRecordRefusal::FileFlags},
      {"file flags 3", [](std::string& b) { PutRecordField(b, RecordFirstFlags, 3, 1); }, CheckRecordRefusal::FileFlags},
      {"chunk map below a header", [](std::string& b) { PutRecordField(b, RecordFirstMapSize, ChunkIndexHeaderBytes - 1, 8); },
       CheckRecordRefusal::ChunkMapSize},
      {"chunk map above the largest index", [](std::string& b) { PutRecordField(b, RecordFirstMapSize, MaxChunkIndexBytes + 1, 8); },
       CheckRecordRefusal::ChunkMapSize},
      {"one byte after the last file", [](std::string& b) { b.push_back('\0'); }, CheckRecordRefusal::TrailingBytes},
      {"one file fewer than there are", [](std::string& b) { PutRecordField(b, 34, 1, 8); }, CheckRecordRefusal::TrailingBytes},
  };
  for (const RecordRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = FormatCheckRecord(TwoRecordedFiles());
    c.change(bytes);
    const ParsedCheckRecord parsed = ParseCheckRecord(CheckRecordSpan(bytes));
    EXPECT_EQ(parsed.refusal, c.refusal);
    EXPECT_FALSE(parsed.record.has_value());
  }
}

TEST(CheckRecord, TheEdgesOfEachRuleAreTaken) {
  CheckRecord record = TwoRecordedFiles();
  record.folder = std::string(MaxRecordedFolderBytes, 'f');
  record.files[0].path = "content/" + std::string(228, 'x') + ".vpk";  // 240 bytes
  record.files[0].chunkMap = ChunkIndexName{std::string(64, '0'), MaxChunkIndexBytes};
  record.files[1].path = "content/z.vpk";
  record.files[1].chunkMap = ChunkIndexName{std::string(64, 'f'), ChunkIndexHeaderBytes};
  record.schedule = {~uint64_t{0}, ~uint32_t{0}};
  record.files[1].stamp = {~uint64_t{0}, ~uint64_t{0}, ~uint32_t{0}, ~uint64_t{0}};
  const ParsedCheckRecord parsed = ParseCheckRecord(CheckRecordSpan(FormatCheckRecord(record)));
  EXPECT_EQ(parsed.refusal, CheckRecordRefusal::None);
  EXPECT_EQ(parsed.record, record);
}

}  // namespace
}  // namespace vexa
