// Starting the game from an installation folder: what the game receives, and every refusal.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/folder_checks.h"
#include "core/path_rules.h"
#include "core/state_files.h"
#include "game/launch.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::GameHold;
using test::GameRecord;
using test::MakeInstallation;
using test::PlaceFakeGame;
using test::ReadGameRecord;
using test::RunningChild;
using test::TempDir;
using test::WaitForExit;

// Calls LaunchGame on folders holding a fake game, then checks either the record the game wrote or
// the text of the refusal. LaunchError turns both outcomes into a string, which refusal tests
// compare with these constants. Refusals have an order: the folder itself, then missing files,
// then an unfinished update, then a running game. Tests that need a running game set a GameHold
// before starting the process, so that it does not end early. Many tests also look at
// .vexa-launcher, because a folder refused early must not gain one.
constexpr char NotAnInstallation[] = "Select the folder containing the Starfold Ascend client.";
constexpr char UpdateUnfinished[] = "Finish updating the game before starting Starfold Ascend.";
constexpr char AlreadyRunning[] = "Starfold Ascend is already running from this folder.";

// The paths that starting the game forms inside the folder: the required game files (the
// longest, "\content\starfoldascend_dir.vpk", is 31 characters after the folder), the state
// folder and its lock file ("\.vexa-launcher\update.lock", 27) and the executables
// ("\StarfoldAscend-SP.exe", 22). MAX_PATH leaves 259 characters for a path.
constexpr size_t PlayLimit = 259 - 31;
// The 228 in the text is PlayLimit, 259 - 31, written out by hand, so the two have to change
// together.
constexpr char TooLongForPlay[] =
    "This folder's path is too long: choose a folder whose path has at most 228 characters.";

// Success is also returned as text, so a test can expect either outcome with one comparison.
std::string LaunchError(const std::wstring& folder, bool singlePlayer = false) {
  try {
    UniqueHandle game = LaunchGame(folder, singlePlayer);
    // Waits for the game to end, so that it is not still running from the folder when the next
    // launch is tried.
    WaitForExit(game);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "the game started";
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override { MakeInstallation(folder_); }

  // Launches, waits for the fake game and returns what it recorded.
  GameRecord LaunchAndRecord(const std::wstring& folderText, bool singlePlayer, const fs::path& exe) {
    UniqueHandle game = LaunchGame(folderText, singlePlayer);
    // The record is read only after the game has ended, when it has finished writing.
    EXPECT_EQ(WaitForExit(game), 0u);
    return ReadGameRecord(exe);
  }

  // The order of these members matters: each path is built from one declared above it, and temp_
  // has to exist first.
  TempDir temp_;
  const fs::path folder_ = temp_ / L"Starfold Ascend";
  const fs::path coop_ = folder_ / L"StarfoldAscend.exe";
  const fs::path single_ = folder_ / L"StarfoldAscend-SP.exe";
  const fs::path stateFolder_ = folder_ / L".vexa-launcher";
};

TEST_F(Launch, GameGetsItsQuotedPathAndTheLaunchArgumentAndRunsInTheFolder) {
  const GameRecord record = LaunchAndRecord(folder_.wstring(), false, coop_);
  // The path and the argument are each put in quotes, the argument too, although it has no spaces.
  EXPECT_EQ(record.commandLine, L"\"" + coop_.wstring() + L"\" \"-fromvexalauncher\"");
  EXPECT_EQ(record.currentDirectory, folder_.wstring());
  EXPECT_FALSE(test::HasGameRecord(single_));
}

TEST_F(Launch, SinglePlayerStartsTheSingleplayerExecutable) {
  const GameRecord record = LaunchAndRecord(folder_.wstring(), true, single_);
  EXPECT_EQ(record.commandLine, L"\"" + single_.wstring() + L"\" \"-fromvexalauncher\"");
  EXPECT_EQ(record.currentDirectory, folder_.wstring());
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

TEST_F(Launch, PathWithSpacesAndNonAsciiLettersArrivesIntact) {
  // The folder names combine a double space, parentheses, accented letters and Japanese
  // characters. The escapes keep the source itself plain ASCII.
  const fs::path folder = temp_ / L"Program Files  (x86)" / L"Jeux \u00e9t\u00e9 \u65e5\u672c" / L"SA";
  MakeInstallation(folder);
  const GameRecord record = LaunchAndRecord(folder.wstring(), false, folder / L"StarfoldAscend.exe");
  EXPECT_EQ(record.commandLine, L"\"" + (folder / L"StarfoldAscend.exe").wstring() + L"\" \"-fromvexalauncher\"");
  EXPECT_EQ(record.currentDirectory, folder.wstring());
}

TEST_F(Launch, EveryFormOfTheFolderStartsTheSameGame) {
  const std::wstring plain = folder_.wstring();
  std::wstring slashes = plain;
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  // The last form passes through "other", a folder this test does not create, and must still lead
  // to the same game.
  const std::wstring forms[] = {
      plain + L"\\",
      slashes,
      slashes + L"/",
      (temp_ / L"." / L"Starfold Ascend").wstring(),
      (temp_ / L"other" / L".." / L"Starfold Ascend" / L".").wstring(),
  };
  for (const std::wstring& form : forms) {
    SCOPED_TRACE(form);
    // Removes the record of the previous form, which could otherwise be mistaken for the result of
    // this one.
    fs::remove(fs::path(coop_.wstring() + L".record"));
    const GameRecord record = LaunchAndRecord(form, false, coop_);
    EXPECT_EQ(record.commandLine, L"\"" + coop_.wstring() + L"\" \"-fromvexalauncher\"");
    // The game gets the plain form of the folder, not the spelling the caller used.
    EXPECT_EQ(record.currentDirectory, plain);
  }
}

TEST_F(Launch, StartsOnlyTheStateFolderAndItsLockFile) {
  UniqueHandle game = LaunchGame(folder_.wstring(), false);
  WaitForExit(game);
  std::vector<std::wstring> state;
  for (const auto& entry : fs::directory_iterator(stateFolder_)) state.push_back(entry.path().filename().wstring());
  // Comparing the whole listing also shows that a launch leaves no pending marker behind.
  EXPECT_EQ(state, std::vector<std::wstring>{L"update.lock"});
  // The lock is released once the game exists: an update may take it at once.
  EXPECT_NO_THROW(LockInstallation(stateFolder_));
}

TEST(LaunchRefusal, EachMissingRequiredFileMeansNoInstallation) {
  for (std::string_view name : RequiredGameFiles) {
    SCOPED_TRACE(std::string(name));
    TempDir temp;
    const fs::path folder = temp / L"SA";
    MakeInstallation(folder);
    // The required names may use forward slashes; make_preferred turns them into backslashes.
    fs::remove(folder / fs::path(std::string(name)).make_preferred());
    EXPECT_EQ(LaunchError(folder.wstring()), NotAnInstallation);
    // The files are checked before the state folder is created, so a wrong folder stays as it was.
    EXPECT_FALSE(fs::exists(folder / L".vexa-launcher"));
  }
}

TEST(LaunchRefusal, RequiredFileThatIsAFolderCountsAsMissing) {
  // The lower-case executable name still finds the file, as Windows file names ignore case.
  for (std::string_view name : {"starfoldascend.exe", "bin/steam_api64.dll", "content/starfoldascend_dir.vpk"}) {
    SCOPED_TRACE(std::string(name));
    TempDir temp;
    const fs::path folder = temp / L"SA";
    MakeInstallation(folder);
    const fs::path path = folder / fs::path(std::string(name)).make_preferred();
    fs::remove(path);
    // The path exists again, but as a folder, so a check for mere existence would wrongly accept
    // it.
    fs::create_directories(path / L"inside");
    EXPECT_EQ(LaunchError(folder.wstring()), NotAnInstallation);
    EXPECT_FALSE(fs::exists(folder / L".vexa-launcher"));
  }
}

TEST(LaunchRefusal, MissingOrEmptyFolderMeansNoInstallation) {
  TempDir temp;
  fs::create_directories(temp / L"empty");
  // Covers a folder that is absent, one whose parent is absent too, and one that exists without
  // any files.
  for (const fs::path& folder : {temp / L"missing", temp / L"missing" / L"deeper", temp / L"empty"}) {
    SCOPED_TRACE(folder.wstring());
    EXPECT_EQ(LaunchError(folder.wstring()), NotAnInstallation);
    EXPECT_FALSE(fs::exists(folder / L".vexa-launcher"));
  }
}

// None of these holds an installation, so getting these texts instead of NotAnInstallation shows
// that the folder itself is judged first.
TEST(LaunchRefusal, FolderRefusalsComeFirst) {
  EXPECT_EQ(LaunchError(L""), "Choose an installation folder.");
  EXPECT_EQ(LaunchError(L"\\\\server\\share\\SA"), "Choose a game folder on a local drive.");
  // The root of a drive gets the same refusal as a network share.
  EXPECT_EQ(LaunchError(L"C:\\"), "Choose a game folder on a local drive.");
}

TEST(LaunchFolderLength, TheLongestFolderPlaysAndOneCharacterMoreIsRefusedUntouched) {
  TempDir temp;
  // 228 + 31 = 259, so the longest required file just fits.
  const fs::path fits = test::FolderOfLength(temp / L"fits", PlayLimit);
  MakeInstallation(fits);
  UniqueHandle game = LaunchGame(fits.wstring(), false);
  EXPECT_EQ(WaitForExit(game), 0u);
  EXPECT_TRUE(test::HasGameRecord(fits / L"StarfoldAscend.exe"));

  // At 229 the longest file would need 260 characters. At 244 the state folder itself still fits,
  // 244 + 15 = 259, but its lock file would need 271, so an existing state folder must not lead to
  // an attempt to lock it.
  const struct {
    size_t length;
    bool stateFolder;  // left by an older launcher that installed the game there
  } cases[] = {{PlayLimit + 1, false}, {PlayLimit + 1, true}, {244, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The first two cases share a length, so the name also tells whether there is a state folder;
    // otherwise both would use the same folder.
    const std::wstring name = L"deep " + std::to_wstring(c.length) + (c.stateFolder ? L" with state" : L"");
    const fs::path folder = test::FolderOfLength(temp / name, c.length);
    MakeInstallation(folder);
    if (c.stateFolder) fs::create_directories(folder / L".vexa-launcher");
    EXPECT_EQ(LaunchError(folder.wstring()), TooLongForPlay);
    EXPECT_EQ(LaunchError(folder.wstring(), true), TooLongForPlay);
    // The state folder is neither created nor removed by the refusal.
    EXPECT_EQ(fs::exists(folder / L".vexa-launcher"), c.stateFolder);
    EXPECT_FALSE(fs::exists(folder / L".vexa-launcher" / L"update.lock"));
    EXPECT_FALSE(test::HasGameRecord(folder / L"StarfoldAscend.exe"));
    EXPECT_FALSE(test::HasGameRecord(folder / L"StarfoldAscend-SP.exe"));
  }
}

TEST_F(Launch, PendingMarkerFileOrFolderRefusesAndStays) {
  // What counts is that the marker exists, not what kind of entry it is or what it contains.
  for (bool markerIsFolder : {false, true}) {
    SCOPED_TRACE(markerIsFolder ? "folder" : "file");
    const fs::path marker = stateFolder_ / L"pending";
    if (markerIsFolder) {
      fs::create_directories(marker);
    } else {
      test::WriteBytes(marker, "update in progress\n");
    }
    EXPECT_EQ(LaunchError(folder_.wstring()), UpdateUnfinished);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(test::HasGameRecord(coop_));
    // The refusal released the lock.
    EXPECT_NO_THROW(LockInstallation(stateFolder_));
    // Clears the name, so that the next round can create the marker in its other form.
    fs::remove(marker);
  }
}

TEST_F(Launch, LockHeldElsewhereRefuses) {
  fs::create_directories(stateFolder_);
  // The handle needs a name: a temporary would give up the lock at the end of the statement.
  const UniqueHandle lock = LockInstallation(stateFolder_);
  EXPECT_EQ(LaunchError(folder_.wstring()),
            "Unable to lock the installation. Close any other VEXA Launcher using this folder (Windows error 32).");
  EXPECT_FALSE(test::HasGameRecord(coop_));
}

TEST_F(Launch, GameRunningFromTheFolderRefusesEitherMode) {
  // Either executable blocks either mode, and the last case shows that a copy below the top folder
  // blocks as well.
  const struct {
    const wchar_t* running;
    bool singlePlayer;
  } cases[] = {
      {L"StarfoldAscend.exe", false},
      {L"StarfoldAscend-SP.exe", false},
      {L"StarfoldAscend.exe", true},
      {L"StarfoldAscend-SP.exe", true},
      {L"bin\\StarfoldAscend.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running);
    const fs::path exe = folder_ / c.running;
    // Only the copy in bin is absent from the installation, so it is placed when its turn comes.
    if (!fs::exists(exe)) PlaceFakeGame(exe);
    GameHold hold;
    hold.Hold(exe);
    RunningChild game(exe, {});
    EXPECT_EQ(LaunchError(folder_.wstring(), c.singlePlayer), AlreadyRunning);
    // The refusal must have given its lock back. The handle taken here is dropped at once, so it
    // does not disturb the next round.
    EXPECT_NO_THROW(LockInstallation(stateFolder_));
    hold.Release();
    // The game must be gone before the next case, which would otherwise be refused because of the
    // wrong process.
    ASSERT_TRUE(game.Wait(30000));
    // Without this, a later launch of the same executable would wait to be released, including the
    // one after the loop.
    fs::remove(fs::path(exe.wstring() + L".hold"));
  }
  EXPECT_EQ(LaunchError(folder_.wstring()), "the game started");
}

TEST_F(Launch, GameRunningFromASiblingFolderDoesNotRefuse) {
  // The sibling's path begins with the whole text of folder_, so comparing plain prefixes would
  // take its game for one running here.
  const fs::path sibling = temp_ / L"Starfold Ascend 2";
  MakeInstallation(sibling);
  GameHold hold;
  hold.Hold(sibling / L"StarfoldAscend.exe");
  RunningChild game(sibling / L"StarfoldAscend.exe", {});
  EXPECT_EQ(LaunchError(folder_.wstring()), "the game started");
  EXPECT_TRUE(test::HasGameRecord(coop_));
}

TEST_F(Launch, RunningGameIsFoundWhateverFormTheFolderIsGivenIn) {
  GameHold hold;
  hold.Hold(coop_);
  RunningChild game(coop_, {});
  std::wstring slashes = folder_.wstring();
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  // The last form goes through "x", which this test does not create; the process must be matched
  // by the resolved folder.
  for (const std::wstring& form : {folder_.wstring() + L"\\", slashes, (temp_ / L"x" / L".." / L"Starfold Ascend").wstring()}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(LaunchError(form), AlreadyRunning);
  }
}

TEST_F(Launch, ChecksRunInOrder) {
  // Missing files come before the pending marker, the marker before a running game.
  test::WriteBytes(stateFolder_ / L"pending", "update in progress\n");
  GameHold hold;
  hold.Hold(coop_);
  RunningChild game(coop_, {});
  // The marker and the running game both apply now, and the marker is reported.
  EXPECT_EQ(LaunchError(folder_.wstring()), UpdateUnfinished);
  fs::remove(folder_ / L"cfg" / L"gameinfo.txt");
  // All three reasons apply here, and the missing file wins.
  EXPECT_EQ(LaunchError(folder_.wstring()), NotAnInstallation);
}

}  // namespace
}  // namespace vexa
