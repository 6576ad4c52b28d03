// The hand-off steps in this process, with the running executable given: the "new build" in the
// update folder is a copy of the fake game, so the replaced launcher that gets started is the
// fake game too, and it records the arguments it was started with.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "selfupdate/handoff.h"
#include "tests/selfupdate/handoff_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr char OldBuild[] = "the old launcher build";
constexpr char InvalidLocation[] = "Invalid launcher update location.";
constexpr char EarlierStillRunning[] = "Close the earlier VEXA Launcher and try again.";
// The longest wait for the earlier launcher here; the product's is EarlierLauncherWaitMs (30 s).
constexpr uint32_t WaitMs = 500;

// Each test starts from a finished download: the old launcher in the test folder, and beside it an
// update folder holding the new build. The hand-off functions get the path of the running
// executable as an argument, so they can run inside the test process while acting for either
// executable.
class HandOffTest : public ::testing::Test {
 protected:
  HandOffTest() {
    test::WriteBytes(launcher, OldBuild);
    // copy_file does not create missing folders, so the update folder has to exist first.
    fs::create_directories(folder);
    fs::copy_file(test::ExecutableFolder() / L"fake_game.exe", self);
    // Read back from the copy, so that a digest of newBuild matches the file the hand-off will
    // install.
    newBuild = test::ReadBytes(self);
  }
  // Runs before the members are destroyed, so the test folder still exists here. Windows does not
  // delete the file of a running executable, so a launcher started by a test has to end first.
  ~HandOffTest() override { EXPECT_TRUE(test::WaitForProcessesBelow(dir.path())); }

  // Turns the outcome into one string, so a test can compare it with the exact message, including
  // any Windows error number; "no failure" stands for a normal return. The false argument selects
  // the quiet mode.
  std::string ApplyFailure(const fs::path& from, const fs::path& target, uint32_t processId, const std::string& oldDigest,
                           const std::string& newDigest) {
    try {
      ApplyLauncherUpdateFrom(from, target.wstring(), processId, oldDigest, newDigest, false, WaitMs);
    } catch (const std::exception& error) {
      return ToUtf8(DescribeError(error));
    }
    return "no failure";
  }
  // Location and earlier process are both valid here, which leaves the two digests as the only
  // arguments that can cause a refusal.
  std::string ApplyFailure(const std::string& oldDigest, const std::string& newDigest) {
    return ApplyFailure(self, launcher, earlier.processId(), oldDigest, newDigest);
  }

  // Here the running executable is normally the launcher itself, not the build in the update
  // folder, because the clean-up is done by the replaced launcher.
  std::string CleanFailure(const fs::path& from, const fs::path& updateFolder, uint32_t processId) {
    try {
      CleanLauncherUpdateFrom(from, updateFolder.wstring(), processId, WaitMs);
    } catch (const std::exception& error) {
      return ToUtf8(DescribeError(error));
    }
    return "no failure";
  }

  // Members are initialized in the order they are declared, and the paths below are built from dir
  // and from each other, so this order must be kept.
  test::TempDir dir;
  fs::path launcher = dir / L"MyLauncher.exe";
  fs::path folder = dir / L".vexa-launcher-update-17-4242";
  fs::path self = folder / L"VEXA-Launcher.exe";
  // The name under which the hand-off prepares its copy of the new build. Tests check that it is
  // gone afterwards, or plant a file there beforehand.
  fs::path replacement = folder / L"replacement.tmp";
  std::string newBuild;
  // Stays the digest of the original content even when a test rewrites the launcher file, which is
  // how a changed launcher is simulated.
  const std::string oldDigest = test::Sha256Hex(OldBuild);
  // A process that has already ended, so waiting for it returns at once.
  test::EndedProcess earlier;
};

TEST_F(HandOffTest, ReplacesTheLauncherAndRestartsItWithTheCleanUpArguments) {
  // Both rounds can use the same update folder: the fake game started as the new launcher only
  // records its arguments and does not carry out the clean-up.
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopen" : "quiet");
    // The first round leaves the new build in place, which would no longer match oldDigest in the
    // second.
    test::WriteBytes(launcher, OldBuild);
    // Without this, the second round could read the record of the first.
    fs::remove(launcher.wstring() + L".record");

    ApplyLauncherUpdateFrom(self, launcher.wstring(), earlier.processId(), oldDigest, test::Sha256Hex(newBuild),
                            reopen, WaitMs);
    EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(newBuild));
    EXPECT_FALSE(fs::exists(replacement));
    // The fake game writes its record before it exits, so once it has ended the record is
    // complete.
    ASSERT_TRUE(test::WaitForProcessesBelow(dir.path()));
    const test::StartRecord record = test::ReadStartRecord(launcher);
    // The process id passed on is that of this test, since the hand-off runs in it; the restarted
    // launcher is meant to wait for that process before it removes the folder.
    EXPECT_EQ(record.commandLine,
              test::QuotedCommandLine(launcher, {reopen ? L"--launcher-updated" : L"--clean-launcher-update",
                                                 folder.wstring(), std::to_wstring(GetCurrentProcessId())}));
    // The launcher's folder, not the update folder: Windows does not remove a directory that is a
    // running process's current directory.
    EXPECT_EQ(record.currentDirectory, dir.path().wstring());
  }
}

TEST_F(HandOffTest, AcceptsTheLauncherPathInAnyLetterCaseAndForm) {
  // The folder "sub" is not created, so the path has to be resolved as text: "sub\.." drops out
  // and leaves the launcher's own path in capitals.
  const fs::path written = dir.path().wstring() + L"\\sub\\..\\MYLAUNCHER.EXE";
  ApplyLauncherUpdateFrom(self, written.wstring(), earlier.processId(), oldDigest, test::Sha256Hex(newBuild), false,
                          WaitMs);
  EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(newBuild));
}

TEST_F(HandOffTest, RefusesAChangedLauncherFileBeforeWritingAnything) {
  test::WriteBytes(launcher, "changed by someone else");
  EXPECT_EQ(ApplyFailure(oldDigest, test::Sha256Hex(newBuild)),
            "The launcher file changed while the update was running. Open the launcher to check again.");
  EXPECT_EQ(test::ReadBytes(launcher), "changed by someone else");
  // No replacement.tmp in the list shows that the old digest is checked before the copy is made.
  EXPECT_EQ(test::EntryNames(folder), std::vector<std::wstring>{L"VEXA-Launcher.exe"});
}

TEST_F(HandOffTest, ACopyWithoutTheNewDigestIsDeletedAndTheLauncherKept) {
  // The old digest is right, so the hand-off gets past the launcher check and fails on the copy.
  EXPECT_EQ(ApplyFailure(oldDigest, test::Sha256Hex("some other build")),
            "The new launcher executable failed SHA-256 verification.");
  EXPECT_EQ(test::ReadBytes(launcher), OldBuild);
  // The rejected copy is gone, while the build it was made from stays.
  EXPECT_EQ(test::EntryNames(folder), std::vector<std::wstring>{L"VEXA-Launcher.exe"});
}

TEST_F(HandOffTest, AnExistingReplacementFileIsNeitherUsedNorOverwritten) {
  test::WriteBytes(replacement, "left from somewhere");
  // Windows error 80 is ERROR_FILE_EXISTS: the copy is only created under a free name, so a file
  // planted there stops the update.
  EXPECT_EQ(ApplyFailure(oldDigest, test::Sha256Hex(newBuild)),
            "Unable to prepare the new launcher executable (Windows error 80).");
  EXPECT_EQ(test::ReadBytes(launcher), OldBuild);
  EXPECT_EQ(test::ReadBytes(replacement), "left from somewhere");
}

// The location is checked before the wait: with this process's own id, a wait would fail with
// "Invalid launcher update process." instead.
TEST_F(HandOffTest, RunsOnlyAsVexaLauncherFromAnUpdateFolderBesideTheLauncher) {
  // Each row breaks one condition of the location. The last shows that the build's own name must
  // match in letter case, although the launcher path may be written in any case.
  const struct {
    const char* name;
    fs::path from;
    fs::path target;
  } cases[] = {
      {"not an update folder", dir / L"download" / L"VEXA-Launcher.exe", launcher},
      {"letters after the prefix", dir / L".vexa-launcher-update-abc" / L"VEXA-Launcher.exe", launcher},
      {"update folder one level down", dir / L"sub" / L".vexa-launcher-update-1-2" / L"VEXA-Launcher.exe", launcher},
      {"launcher in another folder", self, dir / L"other" / L"MyLauncher.exe"},
      {"another file name", folder / L"MyLauncher.exe", launcher},
      {"another letter case", folder / L"vexa-launcher.exe", launcher},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApplyFailure(c.from, c.target, GetCurrentProcessId(), oldDigest, test::Sha256Hex(newBuild)),
              InvalidLocation);
    EXPECT_EQ(test::ReadBytes(launcher), OldBuild);
    EXPECT_FALSE(fs::exists(replacement));
  }
  // The right location with the own id gets as far as the wait.
  EXPECT_EQ(ApplyFailure(self, launcher, GetCurrentProcessId(), oldDigest, test::Sha256Hex(newBuild)),
            "Invalid launcher update process.");
}

// An earlier launcher that is still running when the wait ends stops both modes before they touch
// a file.
TEST_F(HandOffTest, AnEarlierLauncherThatKeepsRunningPastTheWaitStopsTheUpdate) {
  // Not released during the test, so the wait can only end by running out of time.
  test::HeldProcess held;
  const ULONGLONG started = GetTickCount64();
  EXPECT_EQ(ApplyFailure(self, launcher, held.processId(), oldDigest, test::Sha256Hex(newBuild)), EarlierStillRunning);
  const ULONGLONG elapsed = GetTickCount64() - started;
  EXPECT_GE(elapsed, 450u);  // the wait, less the tick counter's granularity
  // Below the product's 30 seconds, so the test also fails if the shorter WaitMs is not respected.
  EXPECT_LT(elapsed, 20000u);
  EXPECT_EQ(test::ReadBytes(launcher), OldBuild);
  EXPECT_EQ(test::EntryNames(folder), std::vector<std::wstring>{L"VEXA-Launcher.exe"});

  EXPECT_EQ(CleanFailure(launcher, folder, held.processId()), EarlierStillRunning);
  EXPECT_EQ(test::EntryNames(folder), std::vector<std::wstring>{L"VEXA-Launcher.exe"});
}

TEST_F(HandOffTest, CleanUpRemovesTheUpdateFolderBesideItsOwnExecutable) {
  // A second file in the folder, as an interrupted hand-off could leave, shows that the clean-up
  // removes more than the executable.
  test::WriteBytes(replacement, "copy");
  EXPECT_EQ(CleanFailure(launcher, folder, earlier.processId()), "no failure");
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
}

TEST_F(HandOffTest, CleanUpLeavesFoldersThatAreNotItsUpdateFolders) {
  const fs::path lettered = dir / L".vexa-launcher-update-abc";
  const fs::path elsewhere = dir / L"sub" / L".vexa-launcher-update-1-2";
  for (const fs::path& other : {lettered, elsewhere}) {
    test::WriteBytes(other / L"VEXA-Launcher.exe", "x");
    SCOPED_TRACE(other.string());
    // With this process's own id, getting the location message shows that the clean-up, too,
    // checks the folder before it waits.
    EXPECT_EQ(CleanFailure(launcher, other, GetCurrentProcessId()), InvalidLocation);
    EXPECT_TRUE(fs::exists(other / L"VEXA-Launcher.exe"));
  }
  // The right folder passes the location check and is stopped by the process check, still before
  // anything is deleted.
  EXPECT_EQ(CleanFailure(launcher, folder, GetCurrentProcessId()), "Invalid launcher update process.");
  EXPECT_TRUE(fs::exists(self));
}

}  // namespace
}  // namespace vexa
