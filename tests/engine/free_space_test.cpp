// The room still needed in staging: what each staged copy already holds, counted the way its
// download will resume.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/free_space.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sizes.h"
#include "transfer/range_layout.h"
#include "transfer/resume_record.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

using test::MiB;

class BytesStillToFetchTest : public ::testing::Test {
 protected:
  // An update of one file of the given size, staged below staging/ at content/big.vpk.
  FileUpdate Update(const Entry& entry) {
    return FileUpdate{&entry, (temp_ / L"game" / L"content" / L"big.vpk").native(), Staged().native()};
  }
  fs::path Staged() const { return temp_ / L"staging" / L"content" / L"big.vpk"; }
  fs::path Record() const { return temp_ / L"staging" / L".ranges" / L"content" / L"big.vpk"; }
  fs::path ResumeFolder() const { return temp_ / L"staging" / L".ranges"; }
  // A staged copy of the given length whose bytes beyond what was written read as zeros (a sparse
  // file where the file system has them).
  void StageLength(uint64_t length) {
    fs::create_directories(Staged().parent_path());
    test::WriteBytes(Staged(), "");
    fs::resize_file(Staged(), length);
  }

  test::TempDir temp_;
};

TEST_F(BytesStillToFetchTest, ARangedDownloadStillNeedsWhatItsRecordDoesNotClaim) {
  // 80 MiB as four ranges, each 8 MiB along: the copy is already 80 MiB long (the last range
  // writes near the end), yet 48 MiB are still to come.
  const Entry entry{"content/big.vpk", 80 * MiB, std::string(64, '0')};
  StageLength(80 * MiB);
  const RangeBounds bounds = RangeBoundaries(entry.size);
  fs::create_directories(Record().parent_path());
  WriteResumeRecord(Record(), {bounds[0] + 8 * MiB, bounds[1] + 8 * MiB, bounds[2] + 8 * MiB, bounds[3] + 8 * MiB});
  EXPECT_EQ(BytesStillToFetch({Update(entry)}, ResumeFolder()), 48 * MiB);
}

TEST_F(BytesStillToFetchTest, AnInvalidRecordStartsTheRangesOver) {
  const Entry entry{"content/big.vpk", 80 * MiB, std::string(64, '0')};
  StageLength(80 * MiB);
  fs::create_directories(Record().parent_path());
  test::WriteBytes(Record(), "[1,2,3]");
  EXPECT_EQ(BytesStillToFetch({Update(entry)}, ResumeFolder()), 80 * MiB);
}

TEST_F(BytesStillToFetchTest, ACopyWithoutARecordCountsItsLength) {
  struct Case {
    uint64_t size;
    uint64_t staged;  // 0: no copy
    uint64_t needed;
  };
  const Case cases[] = {
      {80 * MiB, 0, 80 * MiB},           // nothing staged
      {80 * MiB, 10 * MiB, 70 * MiB},    // a single stream's prefix, resumed as ranges from there
      {3 * MiB, 1 * MiB, 2 * MiB},       // a small file's prefix
      {3 * MiB, 4 * MiB, 0},             // longer than the file: never counted above its size
  };
  for (const Case& c : cases) {
    fs::remove_all(temp_ / L"staging");
    if (c.staged > 0) StageLength(c.staged);
    const Entry entry{"content/big.vpk", c.size, std::string(64, '0')};
    EXPECT_EQ(BytesStillToFetch({Update(entry)}, ResumeFolder()), c.needed) << c.size << " " << c.staged;
  }
}

}  // namespace
}  // namespace vexa
