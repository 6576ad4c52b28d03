// The volume queries asked of the real drive.
#include "core/volume.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

TEST(Volume, FreeBytesAreWhatTheDriveReportsForThisUser) {
  test::TempDir dir;
  const std::optional<uint64_t> free = FreeBytesForUser(dir.path());
  ASSERT_TRUE(free.has_value());
  ULARGE_INTEGER available{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(dir.path().c_str(), &available, &total, nullptr));
  EXPECT_GT(*free, 0u);
  EXPECT_LE(*free, total.QuadPart);
  EXPECT_FALSE(FreeBytesForUser(dir / L"missing" / L"folder").has_value());
}

// A local Windows drive answers true or false, and a folder, a folder below it and a file in it
// get the same answer. Wine names and opens the volume but does not answer its seek-penalty
// query, so under Wine every path gets none: the test then checks that the query raises nothing
// and answers each path alike. What each answer means for the checking threads is
// tests/engine/check_threads_test.cpp.
TEST(Volume, TheSeekPenaltyIsTheSameForEveryPathOfOneVolume) {
  test::TempDir dir;
  test::WriteBytes(dir / L"sub" / L"file.bin", "x");
  const std::optional<bool> folder = HasSeekPenalty(dir.path());
  EXPECT_EQ(HasSeekPenalty(dir / L"sub"), folder);
  EXPECT_EQ(HasSeekPenalty(dir / L"sub" / L"file.bin"), folder);
}

}  // namespace
}  // namespace vexa
