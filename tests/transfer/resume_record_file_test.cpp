// The resume record read from disk: only a regular file of at most 1,024 bytes.
#include "transfer/resume_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "transfer/range_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/padded_text.h"

namespace vexa {
namespace {

TEST(ResumeRecord, ReadsOnlyARegularFileOfAtMost1024Bytes) {
  test::TempDir dir;
  const RangeBounds bounds = RangeBoundaries(100);
  const auto record = dir / L"bin/data.vpk";

  EXPECT_EQ(ReadResumeRecord(record, bounds, 60), std::nullopt);  // missing

  test::WriteBytes(record, test::Padded("[25,40,50,75]", 1024));
  EXPECT_EQ(ReadResumeRecord(record, bounds, 60), (RangePositions{25, 40, 50, 75}));
  test::WriteBytes(record, test::Padded("[25,40,50,75]", 1025));
  EXPECT_EQ(ReadResumeRecord(record, bounds, 60), std::nullopt);

  std::filesystem::remove(record);
  std::filesystem::create_directories(record);
  EXPECT_EQ(ReadResumeRecord(record, bounds, 60), std::nullopt);  // a folder of that name
}

}  // namespace
}  // namespace vexa
