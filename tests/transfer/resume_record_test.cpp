// Range layout and the resume record: format and validity rules (reading from disk is
// resume_record_file_test.cpp).
#include "transfer/resume_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "transfer/range_layout.h"
#include "tests/support/sizes.h"
#include "tests/support/padded_text.h"

namespace vexa {
namespace {

struct LayoutCase {
  uint64_t size;
  // Five offsets describe four ranges: range i runs from bounds[i] up to bounds[i + 1], so the
  // last value is the file size.
  RangeBounds bounds;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its size instead
// of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << "size " << c.size; }

class RangeLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(RangeLayoutTest, SplitsAtQuarters) {
  EXPECT_EQ(RangeBoundaries(GetParam().size), GetParam().bounds);
}

using test::MiB;
constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();

// Boundary i is size * i / 4 rounded down: 103 gives 25.75, 51.5 and 77.25, so 25, 51 and 77.
// Sizes below four leave some ranges empty. Max is 4k + 3 with k = Max / 4, so its third boundary
// is 3k + 9/4, hence the + 2.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RangeLayoutTest,
    testing::Values(LayoutCase{0, {0, 0, 0, 0, 0}}, LayoutCase{1, {0, 0, 0, 0, 1}},
                    LayoutCase{2, {0, 0, 1, 1, 2}}, LayoutCase{3, {0, 0, 1, 2, 3}},
                    LayoutCase{100, {0, 25, 50, 75, 100}}, LayoutCase{103, {0, 25, 51, 77, 103}},
                    LayoutCase{64 * MiB, {0, 16 * MiB, 32 * MiB, 48 * MiB, 64 * MiB}},
                    // S*i/4 taken exactly, even where S*3 does not fit in 64 bits.
                    LayoutCase{Max, {0, Max / 4, Max / 2, Max / 4 * 3 + 2, Max}}));

// Positions are offsets in the file, not counts within a range. 70 MiB fills ranges 0 and 1, ends
// 20 MiB into range 2 and leaves range 3 at its start, 75 MiB.
TEST(RangeLayout, CopyOfASingleStreamCountsAsFinishedRangesAndOneResumedRange) {
  const RangeBounds bounds = RangeBoundaries(100 * MiB);
  const RangePositions positions = PositionsForLength(bounds, 70 * MiB);
  EXPECT_EQ(positions, (RangePositions{25 * MiB, 50 * MiB, 70 * MiB, 75 * MiB}));
  EXPECT_EQ(BytesDone(bounds, positions), 70 * MiB);
  EXPECT_EQ(FinishedPrefix(bounds, positions), 70 * MiB);
}

TEST(RangeLayout, FinishedPrefixEndsAtTheFirstUnfinishedRange) {
  const RangeBounds bounds = RangeBoundaries(100);
  EXPECT_EQ(FinishedPrefix(bounds, {25, 40, 75, 100}), 40u);  // later progress is not a prefix
  EXPECT_EQ(FinishedPrefix(bounds, {3, 50, 75, 100}), 3u);
  EXPECT_EQ(FinishedPrefix(bounds, {25, 50, 75, 90}), 90u);
  EXPECT_EQ(FinishedPrefix(bounds, {25, 50, 75, 100}), 100u);
  // Unlike the prefix, this sums what each range holds past its own start, gaps included: 3 - 0,
  // 50 - 25, 75 - 50 and 90 - 75 make 68.
  EXPECT_EQ(BytesDone(bounds, {3, 50, 75, 90}), 3u + 25 + 25 + 15);
}

struct RecordCase {
  const char* name;
  std::string text;
  uint64_t stagedLength;
  std::optional<RangePositions> expected;
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class ResumeRecordRules : public testing::TestWithParam<RecordCase> {};

// A 100-byte file: boundaries 0, 25, 50, 75, 100.
TEST_P(ResumeRecordRules, AcceptsOnlyPositionsBackedByTheStagedCopy) {
  const RecordCase& c = GetParam();
  EXPECT_EQ(ParseResumeRecord(c.text, RangeBoundaries(100), c.stagedLength), c.expected);
}

// With 60 bytes staged, position 70 in range 2 is refused, yet 75 passes because range 3 has not
// begun. 24 lies below range 1's start and 26 above range 0's end, both 25. 18446744073709551616
// is 2^64, one more than uint64_t holds.
INSTANTIATE_TEST_SUITE_P(
    Records, ResumeRecordRules,
    testing::Values(
        RecordCase{"BackedByLength", "[25,40,50,75]", 60, RangePositions{25, 40, 50, 75}},
        RecordCase{"BeyondLength", "[25,40,70,75]", 60, std::nullopt},
        RecordCase{"StartsNeedNoBytes", "[0,25,50,75]", 0, RangePositions{0, 25, 50, 75}},
        RecordCase{"AllComplete", "[25,50,75,100]", 100, RangePositions{25, 50, 75, 100}},
        RecordCase{"StagedLongerThanFile", "[0,25,50,75]", 101, std::nullopt},
        RecordCase{"NotJson", "[25,40,50,75", 60, std::nullopt},
        RecordCase{"Empty", "", 60, std::nullopt},
        RecordCase{"ThreeNumbers", "[25,40,50]", 60, std::nullopt},
        RecordCase{"FiveNumbers", "[25,40,50,75,100]", 60, std::nullopt},
        RecordCase{"Negative", "[25,40,50,-75]", 60, std::nullopt},
        RecordCase{"Fraction", "[25,40.0,50,75]", 60, std::nullopt},
        RecordCase{"Text", "[25,\"40\",50,75]", 60, std::nullopt},
        RecordCase{"Object", "{\"0\":25,\"1\":40,\"2\":50,\"3\":75}", 60, std::nullopt},
        RecordCase{"BelowRangeStart", "[25,24,50,75]", 60, std::nullopt},
        RecordCase{"AboveRangeEnd", "[26,40,50,75]", 60, std::nullopt},
        RecordCase{"TooLargeForUint64", "[25,40,50,18446744073709551616]", 60, std::nullopt},
        RecordCase{"Limit1024", test::Padded("[25,40,50,75]", 1024), 60, RangePositions{25, 40, 50, 75}},
        RecordCase{"Over1024", test::Padded("[25,40,50,75]", 1025), 60, std::nullopt}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(ResumeRecord, IsWrittenCompactly) {
  // The text is compared exactly, so a space after a comma would fail. The positions are the four
  // range starts of a 64 MiB file.
  EXPECT_EQ(FormatResumeRecord({0, 16777216, 33554432, 50331648}), "[0,16777216,33554432,50331648]");
}

}  // namespace
}  // namespace vexa
