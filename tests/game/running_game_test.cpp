// Detection of a game running from an installation folder, with real processes.
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/folder_checks.h"
#include "game/launch.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

using test::GameHold;
using test::PlaceFakeGame;
using test::RunningChild;
using test::TempDir;

// Checks the detection in two layers: a table of path strings for the prefix rule alone, then
// IsGameRunning against real processes started from copies of a fake game. The fixture's Start
// places a copy, sets the hold and launches it, and the hold keeps it alive for the rest of the
// test. Tests that must watch a game end manage their own process instead. Each negative case
// leaves something close to a match, such as a sibling folder or another program.
TEST(ImageBelowFolder, NeedsTheFolderAndItsSeparatorAsPrefix) {
  const struct {
    const wchar_t* image;
    bool below;
  } cases[] = {
      {L"D:\\Games\\SA\\StarfoldAscend.exe", true},
      {L"D:\\games\\sa\\bin\\StarfoldAscend.exe", true},
      {L"d:\\GAMES\\SA\\StarfoldAscend-SP.exe", true},
      {L"D:\\Games\\SA2\\StarfoldAscend.exe", false},
      {L"D:\\Games\\SA.old\\StarfoldAscend.exe", false},
      {L"D:\\Games\\StarfoldAscend.exe", false},
      {L"D:\\Games\\SA\\", false},
      {L"D:\\Games\\SA", false},
      {L"E:\\Games\\SA\\StarfoldAscend.exe", false},
  };
  // The folder is given without a trailing separator. "D:\Games\SA2\..." shares its 11 characters,
  // but the next one is "2" instead of a backslash; "D:\Games\SA\" has the separator but no file
  // name after it.
  for (const auto& c : cases) EXPECT_EQ(IsImageBelowFolder(c.image, L"D:\\Games\\SA"), c.below) << c.image;
}

class RunningGame : public ::testing::Test {
 protected:
  // Starts the fake game as exe and keeps it running until the test ends.
  void Start(const std::filesystem::path& exe) {
    PlaceFakeGame(exe);
    // Set before the launch, because a game that finds no hold ends by itself. One hold_ serves
    // several executables when Start is called more than once.
    hold_.Hold(exe);
    games_.emplace_back(std::make_unique<RunningChild>(exe, std::vector<std::wstring>{}));
  }

  TempDir temp_;
  // Built from temp_, which must therefore be declared first. The folder is not created here;
  // Start or the test does that.
  const std::filesystem::path folder_ = temp_ / L"SA";

 private:
  GameHold hold_;
  std::vector<std::unique_ptr<RunningChild>> games_;  // ended before the hold and the folder go
};

TEST_F(RunningGame, NoGameProcessMeansNotRunning) {
  std::filesystem::create_directories(folder_);
  EXPECT_FALSE(IsGameRunning(folder_));
}

TEST_F(RunningGame, EitherExecutableDirectlyOrBelowTheFolderCounts) {
  for (const wchar_t* relative : {L"StarfoldAscend.exe", L"StarfoldAscend-SP.exe", L"bin\\x64\\StarfoldAscend.exe",
                                  L"STARFOLDASCEND.EXE"}) {
    SCOPED_TRACE(relative);
    // A fresh folder and hold for each name, so a game from the previous round cannot satisfy the
    // check.
    TempDir temp;
    const std::filesystem::path folder = temp / L"SA";
    GameHold hold;
    PlaceFakeGame(folder / relative);
    hold.Hold(folder / relative);
    RunningChild game(folder / relative, {});
    EXPECT_TRUE(IsGameRunning(folder));
    hold.Release();
    // The process must be gone before temp is cleaned up, since Windows does not delete the image
    // of a running program.
    EXPECT_TRUE(game.Wait(30000));
  }
}

TEST_F(RunningGame, SiblingFolderWithTheSameNamePrefixDoesNotCount) {
  std::filesystem::create_directories(folder_);
  Start(temp_ / L"SA2" / L"StarfoldAscend.exe");
  Start(temp_ / L"SA.old" / L"StarfoldAscend-SP.exe");
  EXPECT_FALSE(IsGameRunning(folder_));
  // Shows that the game in SA2 really runs, so the negative result above is not due to a process
  // that failed to start.
  EXPECT_TRUE(IsGameRunning(temp_ / L"SA2"));
}

TEST_F(RunningGame, OtherProgramsInTheFolderDoNotCount) {
  Start(folder_ / L"StarfoldAscendTool.exe");
  Start(folder_ / L"bin" / L"helper.exe");
  EXPECT_FALSE(IsGameRunning(folder_));
}

TEST_F(RunningGame, LetterCaseOfTheFolderDoesNotMatter) {
  Start(folder_ / L"StarfoldAscend.exe");
  std::wstring upper = folder_.wstring();
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  EXPECT_TRUE(IsGameRunning(upper));
}

TEST_F(RunningGame, EndedGameNoLongerCounts) {
  PlaceFakeGame(folder_ / L"StarfoldAscend.exe");
  RunningChild game(folder_ / L"StarfoldAscend.exe", {});
  // No hold was set, so the game ends on its own. The check means something just when it has
  // ended, hence the fatal assertion.
  ASSERT_TRUE(game.Wait(30000));
  EXPECT_FALSE(IsGameRunning(folder_));
}

// Wine shows its C: drive a second time below Z:. The same folder written that way must match
// the image path the platform reports, which uses the C: form.
std::optional<std::filesystem::path> WineDriveZAlias(const std::filesystem::path& path) {
  using UnixName = char* (*)(const wchar_t*);
  // Wine exports this function and Windows does not, so a null pointer means there is no alias to
  // test.
  const auto toUnix = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::nullopt;
  char* unixName = toUnix(path.c_str());
  if (unixName == nullptr) return std::nullopt;
  std::wstring alias = L"Z:";
  // For example "/tmp/SA" becomes "Z:\tmp\SA", as Wine maps Z: to the Unix root.
  for (const char* c = unixName; *c != '\0'; ++c) alias += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  // Wine allocates the name on the process heap and leaves freeing it to the caller; alias holds
  // its own copy by now.
  HeapFree(GetProcessHeap(), 0, unixName);
  return alias;
}

TEST_F(RunningGame, AnotherNameOfTheSameFolderCounts) {
  const std::optional<std::filesystem::path> alias = WineDriveZAlias(folder_);
  if (!alias) GTEST_SKIP() << "needs a second drive letter for one folder, as Wine has";
  Start(folder_ / L"StarfoldAscend.exe");
  ASSERT_NE(alias->wstring(), folder_.wstring());
  EXPECT_TRUE(IsGameRunning(*alias));
  // Created so that the negative result comes from the sibling's name and not from a folder that
  // does not exist.
  std::filesystem::create_directories(temp_ / L"SA2");
  EXPECT_FALSE(IsGameRunning(alias->parent_path() / L"SA2"));
}

}  // namespace
}  // namespace vexa
