// "--play" end to end: the real launcher starts the fake game, waits for it and reports.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/state_files.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::LauncherPath;
using test::RunChild;
using test::TempDir;

// Runs the real launcher as a child process with --play and checks its exit code and error output,
// along with the record the fake game leaves beside its executable. Play puts --play in front of
// the given arguments and fails the test if the launcher times out or writes to standard output,
// so the tests need not repeat those checks. When the game runs, its exit code becomes the
// launcher's; a refusal gives code 1 and a line on standard error. Since a game could end with 1
// too, refusal tests compare the text as well.
class PlayCommand : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeInstallation(folder_); }

  // The list is taken by value, so inserting --play does not alter the caller's. The checks are
  // EXPECT because gtest's ASSERT cannot be used in a method that returns a value.
  ChildResult Play(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), L"--play");
    ChildResult result = RunChild(LauncherPath(), arguments, 30000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    return result;
  }

  TempDir temp_;
  const fs::path folder_ = temp_ / L"Starfold Ascend";
  const fs::path coop_ = folder_ / L"StarfoldAscend.exe";
  const fs::path single_ = folder_ / L"StarfoldAscend-SP.exe";
};

TEST_F(PlayCommand, GameEndingWithZeroEndsTheLauncherSilently) {
  const ChildResult result = Play({folder_.wstring()});
  EXPECT_EQ(result.exitCode, 0u);
  // A zero exit code has no message, so nothing at all may be printed.
  EXPECT_EQ(result.err, "");
  const test::GameRecord record = test::ReadGameRecord(coop_);
  EXPECT_EQ(record.commandLine, L"\"" + coop_.wstring() + L"\" \"-fromvexalauncher\"");
  EXPECT_EQ(record.currentDirectory, folder_.wstring());
  EXPECT_FALSE(test::HasGameRecord(single_));
}

TEST_F(PlayCommand, SinglePlayerWordStartsTheSingleplayerGame) {
  const ChildResult result = Play({folder_.wstring(), L"--single-player"});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(test::ReadGameRecord(single_).commandLine, L"\"" + single_.wstring() + L"\" \"-fromvexalauncher\"");
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

TEST_F(PlayCommand, GameExitCodePassesThroughWithItsText) {
  // The last code is larger than a signed 32-bit number can hold, so it has to stay unsigned from
  // the game to the text and the launcher's own exit code.
  const struct {
    uint32_t code;
    std::string err;
  } cases[] = {
      {3, "Starfold Ascend exited with code 3.\r\n"},
      {22, "The Starfold Ascend installation could not load its Steamworks runtime.\r\n"},
      {3221225477u, "Starfold Ascend exited with code 3221225477.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The code is set before the launch, and each round replaces that of the round before.
    test::SetGameExitCode(coop_, c.code);
    const ChildResult result = Play({folder_.wstring()});
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(PlayCommand, AFolderTooLongForItsPathsIsRefusedWithTheLimit) {
  // 228 characters leave room for "\content\starfoldascend_dir.vpk" within MAX_PATH's 259.
  const fs::path folder = test::FolderOfLength(temp_ / L"deep", 229);
  test::MakeInstallation(folder);
  const ChildResult result = Play({folder.wstring()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "This folder's path is too long: choose a folder whose path has at most 228 characters.\r\n");
  EXPECT_FALSE(test::HasGameRecord(folder / L"StarfoldAscend.exe"));
  // The length is refused before the state folder is created.
  EXPECT_FALSE(fs::exists(folder / L".vexa-launcher"));
}

TEST_F(PlayCommand, UnknownOptionStartsNothing) {
  // One dash too few, other capitals and a trailing space: the option must match exactly, with no
  // trimming and no folding of case.
  for (const wchar_t* option : {L"-single-player", L"--Single-Player", L"--single-player "}) {
    SCOPED_TRACE(option);
    const ChildResult result = Play({folder_.wstring(), option});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(result.err, "Unknown game launch option.\r\n");
  }
  // Checked once after the loop, because a record from any of the three runs would still be on
  // disk.
  EXPECT_FALSE(test::HasGameRecord(coop_));
  EXPECT_FALSE(test::HasGameRecord(single_));
}

TEST_F(PlayCommand, RefusalsArePrintedWithExitCodeOne) {
  // A folder that does not exist gets the same text as one without the game.
  const ChildResult missing = Play({(temp_ / L"nowhere").wstring()});
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_EQ(missing.err, "Select the folder containing the Starfold Ascend client.\r\n");

  test::WriteBytes(folder_ / L".vexa-launcher" / L"pending", "update in progress\n");
  const ChildResult pending = Play({folder_.wstring()});
  EXPECT_EQ(pending.exitCode, 1u);
  EXPECT_EQ(pending.err, "Finish updating the game before starting Starfold Ascend.\r\n");
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

TEST_F(PlayCommand, LockHeldByThisProcessStopsTheLauncher) {
  fs::create_directories(folder_ / L".vexa-launcher");
  // The lock is held by the test and wanted by the launcher, so this shows that it works between
  // processes and not just within one.
  const UniqueHandle lock = LockInstallation(folder_ / L".vexa-launcher");
  const ChildResult result = Play({folder_.wstring()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err,
            "Unable to lock the installation. Close any other VEXA Launcher using this folder (Windows error 32).\r\n");
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

TEST_F(PlayCommand, GameAlreadyRunningIsRefused) {
  test::GameHold hold;
  // The single-player game is running while the other one is asked for. The record of coop_ can
  // therefore only come from the launcher, and its absence proves that nothing was started.
  hold.Hold(single_);
  test::RunningChild game(single_, {});
  const ChildResult result = Play({folder_.wstring()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "Starfold Ascend is already running from this folder.\r\n");
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

}  // namespace
}  // namespace vexa
