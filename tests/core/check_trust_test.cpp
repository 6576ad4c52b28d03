// What a check takes from its record: the trust table (record entry, what the file system says,
// listed entry), the folder a record belongs to, and the full-check schedule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/check_trust.h"

namespace vexa {
namespace {

const std::string TrustListedDigest(64, 'a');
const std::string TrustOtherDigest(64, 'b');
constexpr FileStamp TrustStamp{1000, 5555, 7, 42};

Digest TrustDigestBytes(const std::string& text) { return DigestFromText(text).value(); }

RecordedFile TrustRecorded(const std::string& digest, FileStamp stamp = TrustStamp) {
  return RecordedFile{"content/a.vpk", stamp, TrustDigestBytes(digest), std::nullopt};
}

Entry TrustListed(const std::string& digest, uint64_t size = TrustStamp.size) { return Entry{"content/A.vpk", size, digest, {}}; }

FileStamp TrustStampWith(void (*change)(FileStamp&)) {
  FileStamp stamp = TrustStamp;
  change(stamp);
  return stamp;
}

struct CheckTrustCase {
  const char* name;
  std::optional<RecordedFile> recorded;
  std::optional<FileStamp> found;
  Entry listed;
  FileTrust expected;
};

TEST(CheckTrust, OnlyAnUntouchedFileIsJudgedByItsRecordedDigest) {
  const std::vector<CheckTrustCase> cases = {
      {"untouched, the listed digest", TrustRecorded(TrustListedDigest), TrustStamp, TrustListed(TrustListedDigest), FileTrust::Trusted},
      {"untouched, another digest: the older version", TrustRecorded(TrustOtherDigest), TrustStamp, TrustListed(TrustListedDigest),
       FileTrust::OlderVersion},
      {"untouched, another digest and size", TrustRecorded(TrustOtherDigest), TrustStamp, TrustListed(TrustListedDigest, 77),
       FileTrust::OlderVersion},
      {"the listed digest at another size", TrustRecorded(TrustListedDigest), TrustStamp, TrustListed(TrustListedDigest, 77), FileTrust::Hash},
      {"not recorded", std::nullopt, TrustStamp, TrustListed(TrustListedDigest), FileTrust::Hash},
      {"no file there", TrustRecorded(TrustListedDigest), std::nullopt, TrustListed(TrustListedDigest), FileTrust::Hash},
      {"another size", TrustRecorded(TrustListedDigest), TrustStampWith([](FileStamp& s) { s.size += 1; }), TrustListed(TrustListedDigest),
       FileTrust::Hash},
      {"written since", TrustRecorded(TrustListedDigest), TrustStampWith([](FileStamp& s) { s.lastWriteTime += 1; }),
       TrustListed(TrustListedDigest), FileTrust::Hash},
      {"an earlier time", TrustRecorded(TrustListedDigest), TrustStampWith([](FileStamp& s) { s.lastWriteTime -= 1; }),
       TrustListed(TrustListedDigest), FileTrust::Hash},
      {"replaced by another file", TrustRecorded(TrustListedDigest), TrustStampWith([](FileStamp& s) { s.fileIndex += 1; }),
       TrustListed(TrustListedDigest), FileTrust::Hash},
      {"on another volume", TrustRecorded(TrustListedDigest), TrustStampWith([](FileStamp& s) { s.volumeSerial += 1; }),
       TrustListed(TrustListedDigest), FileTrust::Hash},
      {"replaced, another digest: not the older version", TrustRecorded(TrustOtherDigest),
       TrustStampWith([](FileStamp& s) { s.fileIndex += 1; }), TrustListed(TrustListedDigest), FileTrust::Hash},
      {"an entry without a digest", TrustRecorded(TrustListedDigest), TrustStamp, TrustListed(""), FileTrust::Hash},
      {"an entry with a digest in capitals", TrustRecorded(TrustListedDigest), TrustStamp, TrustListed(std::string(64, 'A')),
       FileTrust::Hash},
  };
  for (const CheckTrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeFile(c.recorded ? &*c.recorded : nullptr, c.found, c.listed), c.expected);
  }
}

TEST(CheckTrust, ARecordBelongsToTheFolderItWasWrittenFor) {
  CheckRecord record;
  record.folder = "Z:\\Games\\Starfold Ascend";
  record.folderIdentity = {7, 99};
  EXPECT_TRUE(IsRecordOfFolder(record, "Z:\\Games\\Starfold Ascend", {7, 99}));
  EXPECT_TRUE(IsRecordOfFolder(record, "z:\\games\\STARFOLD ASCEND", {7, 99}));
  EXPECT_FALSE(IsRecordOfFolder(record, "Z:\\Games\\Starfold Ascend 2", {7, 99}));
  EXPECT_FALSE(IsRecordOfFolder(record, "Z:\\Games\\Starfold Ascend", {7, 98}));   // made anew there
  EXPECT_FALSE(IsRecordOfFolder(record, "Z:\\Games\\Starfold Ascend", {8, 99}));   // another volume
  EXPECT_FALSE(IsRecordOfFolder(record, "Y:\\Games\\Starfold Ascend", {7, 99}));   // moved
}

struct CheckScheduleCase {
  const char* name;
  CheckSchedule state;
  uint64_t now;
  bool due;
};

TEST(CheckTrust, TheScheduleMakesEverySixteenthCheckAndAMonthOldOneFull) {
  const FullCheckSchedule product;
  EXPECT_EQ(product.every, 16u);
  EXPECT_EQ(product.after, 30 * FileTimePerDay);
  const uint64_t start = 133000000000000000;  // some day in 2022
  const std::vector<CheckScheduleCase> cases = {
      {"just after a full check", {start, 0}, start, false},
      {"the fifteenth check", {start, 14}, start + FileTimePerDay, false},
      {"the sixteenth check", {start, 15}, start + FileTimePerDay, true},
      {"past the count", {start, 1000}, start, true},
      {"29 days and a bit", {start, 1}, start + 30 * FileTimePerDay - 1, false},
      {"30 days", {start, 1}, start + 30 * FileTimePerDay, true},
      {"a clock set back", {start, 1}, start - 1, true},
      {"never a full check on record", {0, 0}, start, true},
  };
  for (const CheckScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFullCheckDue(product, c.state, c.now), c.due);
  }
  EXPECT_TRUE(IsFullCheckDue({1, product.after}, {start, 0}, start));  // every check
  EXPECT_FALSE(IsFullCheckDue({2, product.after}, {start, 0}, start));
}

TEST(CheckTrust, TheScheduleCountsTrustingChecksFromTheLastFullOne) {
  const CheckSchedule state{500, 3};
  EXPECT_EQ(NextCheckSchedule(state, false, 900), (CheckSchedule{500, 4}));
  EXPECT_EQ(NextCheckSchedule(state, true, 900), (CheckSchedule{900, 0}));
  EXPECT_EQ(NextCheckSchedule({500, ~uint32_t{0}}, false, 900), (CheckSchedule{500, ~uint32_t{0}}));
}

}  // namespace
}  // namespace vexa
