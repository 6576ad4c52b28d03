// The update folder beside the launcher: its name, how it is recognised, how it is removed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "selfupdate/update_folder.h"
#include "tests/selfupdate/handoff_test_support.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFolderName, IsThePrefixProcessIdAndTickCount) {
  EXPECT_EQ(UpdateFolderName(4242, 987654321), L".vexa-launcher-update-4242-987654321");
  // The whole 64-bit counter, never cut to 32 bits.
  EXPECT_EQ(UpdateFolderName(4294967295u, 18446744073709551615ull),
            L".vexa-launcher-update-4294967295-18446744073709551615");
}

TEST(IsLauncherUpdateFolder, AcceptsOnlyThePrefixWithDigitsAndHyphensBesideTheLauncher) {
  const fs::path launcher = L"C:\\Games\\SA\\MyLauncher.exe";
  const struct {
    const wchar_t* folder;
    bool expected;
  } cases[] = {
      {L"C:\\Games\\SA\\.vexa-launcher-update-123-456", true},
      {L"c:\\games\\sa\\.vexa-launcher-update-1-2", true},  // the parent compared ignoring case
      {L"C:\\Games\\SA\\.vexa-launcher-update-7", true},
      {L"C:\\Games\\SA\\.vexa-launcher-update--", true},
      {L"C:\\Games\\SA\\.vexa-launcher-update-", false},  // nothing after the prefix
      {L"C:\\Games\\SA\\.vexa-launcher-update-abc", false},
      {L"C:\\Games\\SA\\.vexa-launcher-update-12a", false},
      {L"C:\\Games\\SA\\.vexa-launcher-update-1 2", false},
      {L"C:\\Games\\SA\\.VEXA-Launcher-Update-1-2", false},  // the prefix in another letter case
      {L"C:\\Games\\SA\\vexa-launcher-update-1-2", false},
      {L"C:\\Games\\SA\\x.vexa-launcher-update-1-2", false},
      {L"C:\\Games\\Other\\.vexa-launcher-update-1-2", false},
      {L"C:\\Games\\SA\\sub\\.vexa-launcher-update-1-2", false},
      {L"C:\\Games\\.vexa-launcher-update-1-2", false},
      {L"C:\\Games\\SA Two\\.vexa-launcher-update-1-2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.folder).string());
    EXPECT_EQ(IsLauncherUpdateFolder(launcher, c.folder), c.expected);
  }
  EXPECT_TRUE(IsLauncherUpdateFolder(launcher, fs::path(L"C:\\Games\\SA") / UpdateFolderName(1, 2)));
}

class RemoveUpdateFolder : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path folder = dir / L".vexa-launcher-update-1-2";
};

TEST_F(RemoveUpdateFolder, RemovesBothKnownFilesAndTheFolder) {
  test::WriteBytes(folder / L"VEXA-Launcher.exe", "build");
  test::WriteBytes(folder / L"replacement.tmp", "copy");
  RemoveLauncherUpdateFolder(folder);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemoveUpdateFolder, LeavesAnUnexpectedFileAndItsFolderWithoutError) {
  test::WriteBytes(folder / L"VEXA-Launcher.exe", "build");
  test::WriteBytes(folder / L"replacement.tmp", "copy");
  test::WriteBytes(folder / L"notes.txt", "mine");
  RemoveLauncherUpdateFolder(folder);
  EXPECT_EQ(test::EntryNames(folder), std::vector<std::wstring>{L"notes.txt"});
}

// A missing build does not stop the removal of the copy and of the folder.
TEST_F(RemoveUpdateFolder, GoesOnPastAMissingFile) {
  test::WriteBytes(folder / L"replacement.tmp", "copy");
  RemoveLauncherUpdateFolder(folder);
  EXPECT_FALSE(fs::exists(folder));
}

// Failures are never raised: a folder that is gone or never was is no error, and nothing
// beside it is touched.
TEST_F(RemoveUpdateFolder, RaisesNothingForAFolderThatIsGone) {
  static_assert(noexcept(RemoveLauncherUpdateFolder(fs::path())));
  test::WriteBytes(dir / L"VEXA-Launcher.exe", "the launcher");
  RemoveLauncherUpdateFolder(folder);
  RemoveLauncherUpdateFolder(dir / L"never-there");
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"VEXA-Launcher.exe"});
}

}  // namespace
}  // namespace vexa
