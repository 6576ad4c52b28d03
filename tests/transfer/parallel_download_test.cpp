// Four parallel ranges into one staged copy: layout on the wire, resume records, fall-back to a
// single stream, interruptions and verification.
#include "transfer/parallel_download.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/constants.h"
#include "core/errors.h"
#include "transfer/download.h"
#include "transfer/resume_record.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::MiB;
using test::PatternBytes;
using test::RangeValue;
using test::Sorted;

// The range requests that start each range at its position (complete ranges ask for nothing).
std::vector<std::string> RangesFrom(const RangeBounds& bounds, const RangePositions& positions) {
  // Bounds has one entry more than there are ranges, so range i ends before bounds[i + 1]. For
  // bounds 0, 25, 50, 75, 100 and positions 25, 40, 50, 75, range 0 is left out and the other
  // three ask from 40, 50 and 75. The result is sorted because parallel requests reach the server
  // in no fixed order.
  std::vector<std::string> ranges;
  for (int i = 0; i < RangeCount; ++i) {
    if (positions[i] < bounds[i + 1]) ranges.push_back(RangeValue(positions[i], bounds[i + 1]));
  }
  return Sorted(std::move(ranges));
}

class ParallelDownloadTest : public test::TransferTest {
 protected:
  // The result is that of PrepareParallel: true for a finished, verified copy, false when the
  // server ignored the ranges and a single stream has to take over. Failures and pauses arrive as
  // exceptions.
  bool Prepare(const Entry& entry, test::DownloadLog& log) {
    return PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer(log.Callback()));
  }
  bool Prepare(const Entry& entry) {
    test::DownloadLog log;
    return Prepare(entry, log);
  }
  std::string StagedBytes(const Entry& entry) const { return test::FileBytes(Staged(entry)); }
};

TEST_F(ParallelDownloadTest, FourRangesFillOneVerifiedCopy) {
  // The size is not a multiple of four, so the ranges can't all have the same length.
  const std::string bytes = PatternBytes(MiB + 3, 1);
  const Entry entry = Publish("Game Data/big (1).vpk", bytes);
  test::DownloadLog log;

  EXPECT_TRUE(Prepare(entry, log));

  EXPECT_TRUE(StagedBytes(entry) == bytes);
  EXPECT_FALSE(fs::exists(Record(entry)));
  const RangeBounds bounds = RangeBoundaries(entry.size);
  EXPECT_EQ(RangesRequested(entry), RangesFrom(bounds, RangeStarts(bounds)));

  const auto calls = log.calls();
  ASSERT_FALSE(calls.empty());
  // The opening report carries the starting position and no new bytes.
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{0}, uint64_t{0}));
  uint64_t received = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    // On a fresh download the deltas so far must add up to the reported position, whichever range
    // delivered them. A lost or doubled delta would break the equality at that call.
    received += calls[i].second;
    if (i > 0) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
    EXPECT_EQ(calls[i].first, received);  // bytes done over all ranges
  }
  EXPECT_EQ(calls.back().first, entry.size);
}

class TinyFileTest : public ParallelDownloadTest, public testing::WithParamInterface<uint64_t> {};

// Sizes below 4 leave some ranges empty; their jobs end without a request.
TEST_P(TinyFileTest, EmptyRangesAskForNothing) {
  const std::string bytes = PatternBytes(GetParam(), 2);
  const Entry entry = Publish("tiny.bin", bytes);
  EXPECT_TRUE(Prepare(entry));
  EXPECT_EQ(StagedBytes(entry), bytes);
  // The number of requests equals the size: 3 bytes make three one-byte ranges and one empty one,
  // and 0 bytes make no request at all.
  EXPECT_EQ(server_.RequestsFor(ServerPath(entry)).size(), GetParam());
  EXPECT_FALSE(fs::exists(Record(entry)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyFileTest, testing::Values(0, 1, 3));

// One earlier state of the staging folder and the requests that must follow from it.
struct StartCase {
  const char* name;
  uint64_t stagedLength;       // 0 with present == false: no staged copy
  bool present;
  bool corrupt;                // staged bytes differ from the file everywhere
  const char* record;          // nullptr: no record
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartingPositionsTest : public ParallelDownloadTest, public testing::WithParamInterface<StartCase> {};

// A 100-byte file: boundaries 0, 25, 50, 75, 100.
TEST_P(StartingPositionsTest, RangesStartWhereTheStagedCopyAndRecordAllow) {
  const StartCase& c = GetParam();
  const std::string bytes = PatternBytes(100, 3);
  const Entry entry = Publish("bin/data.vpk", bytes);
  if (c.present) {
    // substr stops at the end of the 100 bytes, so for a length of 101 the resize below adds one
    // '#'.
    std::string staged = c.corrupt ? std::string(c.stagedLength, '#') : bytes.substr(0, c.stagedLength);
    staged.resize(c.stagedLength, '#');
    test::WriteBytes(Staged(entry), staged);
  }
  if (c.record) test::WriteBytes(Record(entry), c.record);

  EXPECT_TRUE(Prepare(entry));

  // The expected list may be empty: a copy whose ranges are all complete is verified without
  // asking the server.
  EXPECT_EQ(RangesRequested(entry), Sorted(c.expected));
  EXPECT_EQ(StagedBytes(entry), bytes);
  EXPECT_FALSE(fs::exists(Record(entry)));
}

const std::vector<std::string> Fresh = {"bytes=0-24", "bytes=25-49", "bytes=50-74", "bytes=75-99"};

// A record counts only if the staged copy holds the bytes it claims. With 60 bytes staged,
// [25,40,50,75] is good, since ranges 2 and 3 stand at their beginnings and claim nothing.
// [25,40,70,75] claims bytes 50 to 69, so all four ranges start afresh. Without a record the
// length is taken as one unbroken prefix: 60 bytes complete ranges 0 and 1 and put range 2 at 60.
// A full-length copy without a record is kept if its digest is right and fetched again if not.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartingPositionsTest,
    testing::Values(
        StartCase{"RecordBackedByStagedBytes", 60, true, false, "[25,40,50,75]",
                  {"bytes=40-49", "bytes=50-74", "bytes=75-99"}},
        StartCase{"RecordBeyondStagedBytes", 60, true, false, "[25,40,70,75]", Fresh},
        StartCase{"StagedLongerThanFile", 101, true, false, "[25,40,50,75]", Fresh},
        StartCase{"RecordNotJson", 60, true, false, "[25,40", Fresh},
        StartCase{"RecordOfThreeNumbers", 60, true, false, "[25,40,50]", Fresh},
        StartCase{"RecordWithNegativeNumber", 60, true, false, "[25,40,50,-75]", Fresh},
        StartCase{"RecordOfCompleteRanges", 100, true, false, "[25,50,75,100]", {}},
        StartCase{"SingleStreamCopyWithoutRecord", 60, true, false, nullptr, {"bytes=60-74", "bytes=75-99"}},
        StartCase{"NothingStaged", 0, false, false, nullptr, Fresh},
        StartCase{"FinishedCopyWithoutRecord", 100, true, false, nullptr, {}},
        StartCase{"WrongFullLengthCopyWithoutRecord", 100, true, true, nullptr, Fresh}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(ParallelDownloadTest, StagedSeventyOfAHundredMiBWithoutRecordResumesTheThirdRange) {
  // The path alone is enough to locate the staged copy. Both calls use the same pattern, so these
  // 70 MiB are a true prefix of the published file, as verification requires.
  test::WriteBytes(Staged(Entry{"content/big.vpk"}), PatternBytes(70 * MiB, 4));
  const Entry entry = Publish("content/big.vpk", PatternBytes(100 * MiB, 4));
  test::DownloadLog log;

  EXPECT_TRUE(Prepare(entry, log));

  // 0-25 and 25-50 MiB complete, 50-75 resumed at 70, 75-100 from its beginning.
  EXPECT_EQ(RangesRequested(entry), Sorted({RangeValue(70 * MiB, 75 * MiB), RangeValue(75 * MiB, 100 * MiB)}));
  // Bytes kept from an earlier run count in the position but not in the delta, so a resume does
  // not look like new traffic.
  EXPECT_EQ(log.calls().front(), std::make_pair(70 * MiB, uint64_t{0}));
  EXPECT_TRUE(test::HoldsPattern(Staged(entry), 100 * MiB, 4));
}

TEST_F(ParallelDownloadTest, IgnoredRangesCutTheCopyToItsFinishedPrefixForASingleStream) {
  const std::string bytes = PatternBytes(400000, 5);
  const Entry entry = Publish("ignored.bin", bytes);
  // Range 0 complete, range 1 at 150,000; the later ranges' bytes are not a prefix.
  std::string staged = bytes.substr(0, 150000);
  // The filler gives the copy its full length, so the record's claim up to 350,000 is backed by
  // the size. Whether those bytes are right would show only in the final digest.
  staged.resize(400000, '#');
  test::WriteBytes(Staged(entry), staged);
  test::WriteBytes(Record(entry), "[100000,150000,200000,350000]");
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true});

  EXPECT_FALSE(Prepare(entry));

  // The finished prefix is range 0 plus the 50,000 bytes of range 1 that adjoin it. Everything
  // later is cut, although the record claimed 50,000 bytes of range 3, because a single stream can
  // continue from one point only.
  EXPECT_EQ(fs::file_size(Staged(entry)), 150000u);
  EXPECT_TRUE(StagedBytes(entry) == bytes.substr(0, 150000));
  EXPECT_FALSE(fs::exists(Record(entry)));
  const std::vector<std::string> allowed = {"bytes=150000-199999", "bytes=200000-299999", "bytes=350000-399999"};
  const auto asked = RangesRequested(entry);
  EXPECT_FALSE(asked.empty());
  // The requests are checked against the allowed set rather than for equality, as the number sent
  // before the fall-back takes hold is not fixed.
  for (const std::string& range : asked) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), range), allowed.end()) << range;
  }

  // The single stream that follows asks for exactly the finished prefix.
  server_.ClearBehavior(ServerPath(entry));
  // Forgetting the range requests lets the check below see the single stream's request alone.
  server_.ClearRequests();
  test::DownloadLog log;
  // PrepareFile takes its resume point from the length of the copy. Had the copy kept its 400,000
  // bytes, it would count as finished, fail the digest and be downloaded from zero.
  PrepareFile(Staged(entry), entry, files_, Transfer(log.Callback()));
  EXPECT_EQ(RangesRequested(entry), std::vector<std::string>{"bytes=150000-"});
  EXPECT_TRUE(StagedBytes(entry) == bytes);
}

TEST_F(ParallelDownloadTest, IgnoredRangesOnAFreshDownloadLeaveAnEmptyCopy) {
  const std::string bytes = PatternBytes(400000, 6);
  const Entry entry = Publish("ignored.bin", bytes);
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true});

  EXPECT_FALSE(Prepare(entry));

  // Range 0 had nothing finished, so the prefix is empty. The copy itself stays, with length 0.
  EXPECT_EQ(fs::file_size(Staged(entry)), 0u);
  EXPECT_FALSE(fs::exists(Record(entry)));
}

// When the whole-file answers arrive after a pause was asked for, the pause wins: nothing is
// cut, and the record keeps the positions for the next run.
TEST_F(ParallelDownloadTest, IgnoredRangesDuringAPauseKeepTheCopyAndItsRecord) {
  const std::string bytes = PatternBytes(400000, 5);
  const Entry entry = Publish("ignored.bin", bytes);
  std::string staged = bytes.substr(0, 150000);
  staged.resize(400000, '#');
  test::WriteBytes(Staged(entry), staged);
  test::WriteBytes(Record(entry), "[100000,150000,200000,350000]");
  // Holding back the headers keeps the download from learning that its ranges were ignored until
  // the pause has been set.
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true, .stallBeforeHeaders = true});

  std::string error;
  std::thread download([&] { error = test::ErrorOf([&] { Prepare(entry); }); });
  const bool stalled = server_.WaitForStall(3, 30000);  // ranges 1-3; range 0 is complete
  // The flag has to be set before the stalls are released. In the other order the whole-file
  // answers could be handled first and the copy cut.
  cancel_ = true;
  server_.ReleaseStalls();
  download.join();
  // This check waits until after the join: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  ASSERT_TRUE(stalled);

  EXPECT_EQ(error, PausedMessage);
  EXPECT_EQ(fs::file_size(Staged(entry)), 400000u);
  // No body byte was accepted, so the positions are those staged above.
  EXPECT_EQ(test::ReadBytes(Record(entry)), "[100000,150000,200000,350000]");
}

enum class Interruption { Pause, DroppedConnections };

class InterruptionTest : public ParallelDownloadTest, public testing::WithParamInterface<Interruption> {};

// The record left behind never claims bytes that are not in the staged copy, and the next run
// resumes all four ranges exactly there.
TEST_P(InterruptionTest, LeavesARecordBackedByTheCopyAndTheNextRunResumesThere) {
  const std::string bytes = PatternBytes(8 * MiB, 7);
  const Entry entry = Publish("bin/big.vpk", bytes);
  const RangeBounds bounds = RangeBoundaries(entry.size);
  // Each range of the 8 MiB file is 2 MiB long, so a stall after 512 KiB leaves all four
  // unfinished. The behavior is used up by these four answers, and the second run is served
  // normally.
  server_.SetBehavior(ServerPath(entry), {.stallAfter = 512 * 1024, .times = 4});

  test::DownloadLog log;
  std::string error;
  std::thread download([&] { error = test::ErrorOf([&] { Prepare(entry, log); }); });
  const bool stalled = server_.WaitForStall(4, 30000);
  if (GetParam() == Interruption::Pause) {
    // As above, the pause comes before the release, so the ranges can't run on to completion.
    cancel_ = true;
    server_.ReleaseStalls();
  } else {
    server_.DropConnections();
  }
  download.join();
  ASSERT_TRUE(stalled);

  if (GetParam() == Interruption::Pause) {
    EXPECT_EQ(error, PausedMessage);
  } else {
    EXPECT_EQ(error.rfind("The download was interrupted", 0), 0u) << error;
  }

  const std::string staged = StagedBytes(entry);
  // The staged size is passed in because a record claiming more than the copy holds is refused,
  // which would show here as an empty result.
  const auto positions = ReadResumeRecord(Record(entry), bounds, staged.size());
  ASSERT_TRUE(positions.has_value()) << test::ReadBytes(Record(entry));
  // Size alone does not prove the claim. This compares the bytes before each range's position with
  // the real file.
  EXPECT_TRUE(test::ClaimedBytesMatch(staged, bytes, bounds, *positions));
  EXPECT_GT(BytesDone(bounds, *positions), 0u);
  // The record must also not lag behind: what was last reported as done is exactly what the next
  // run will skip.
  EXPECT_EQ(BytesDone(bounds, *positions), log.calls().back().first);  // the last progress reported

  // The flag stays set after a pause and would stop the next run too.
  cancel_ = false;
  server_.ClearRequests();
  EXPECT_TRUE(Prepare(entry));
  EXPECT_EQ(RangesRequested(entry), RangesFrom(bounds, *positions));
  EXPECT_TRUE(StagedBytes(entry) == bytes);
  EXPECT_FALSE(fs::exists(Record(entry)));
}

// Both kinds must leave the same state behind; they differ in the error text alone.
INSTANTIATE_TEST_SUITE_P(Kinds, InterruptionTest,
                         testing::Values(Interruption::Pause, Interruption::DroppedConnections),
                         [](const testing::TestParamInfo<Interruption>& info) {
                           return info.param == Interruption::Pause ? "Pause" : "DroppedConnections";
                         });

TEST_F(ParallelDownloadTest, ACopyThatFailsVerificationIsDeletedWithItsRecord) {
  const Entry entry = Publish("bin/data.vpk", PatternBytes(100000, 8));
  // The entry keeps the digest of the first bytes. With the size unchanged every range request
  // succeeds, and the mismatch shows only in the final verification.
  server_.Put(ServerPath(entry), PatternBytes(100000, 9));  // same size, other bytes

  EXPECT_EQ(test::ErrorOf([&] { Prepare(entry); }),
            "bin/data.vpk failed SHA-256 verification. Try the update again.");
  // Copy and record both have to go. If they stayed, the next run would find all ranges complete
  // and have nothing to fetch.
  EXPECT_FALSE(fs::exists(Staged(entry)));
  EXPECT_FALSE(fs::exists(Record(entry)));
}

TEST_F(ParallelDownloadTest, AFolderInPlaceOfTheStagedCopyIsReported) {
  const Entry entry = Publish("bin/data.vpk", PatternBytes(1000, 10));
  fs::create_directories(Staged(entry));

  EXPECT_EQ(test::ErrorOf([&] { Prepare(entry); }), "Could not create the staged download file.");
  // The staged file is opened before the ranges start, so this failure costs no traffic.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace vexa
