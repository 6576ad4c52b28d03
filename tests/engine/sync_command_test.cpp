// `--sync` and `--play` through the real launcher executable: the report line, the launcher's
// own folder as a new installation, and recovery after the process is killed mid-update.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunChild;
using test::TempDir;
using test::TestRelease;
using test::WriteBytes;

// Files and bytes are separate numbers because they can part ways: a run that finishes an
// interrupted apply reports one file and no downloaded bytes.
std::string ReportLine(const TestRelease& release, uint64_t files, uint64_t bytes) {
  return "version=" + release.version() + ", updatedFiles=" + std::to_string(files) +
         ", downloadedBytes=" + std::to_string(bytes) + "\r\n";
}

class SyncCommandTest : public ::testing::Test {
 protected:
  // The sound file is 2 MiB, large enough for the kill test to stall its download at 1 MiB.
  SyncCommandTest() : release_("2026.12.1"), folder_(temp_ / L"Games" / L"Starfold Ascend") {
    release_.Set("content/sound/ambience.vpk", std::string(2 << 20, 'a'));
  }

  test::ChildResult Run(const fs::path& launcher, std::vector<std::wstring> arguments) {
    return RunChild(launcher, arguments, 120000);
  }

  // The order matters: folder_ is built from temp_, so temp_ has to be declared, and so
  // initialised, before it.
  TempDir temp_;
  test::ReleaseServer server_;
  TestRelease release_;
  fs::path folder_;
};

TEST_F(SyncCommandTest, PrintsTheReportAndExitsWithZero) {
  release_.Publish(server_);
  const uint64_t total = release_.TotalBytes();

  auto result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  EXPECT_EQ(result.out, ReportLine(release_, release_.files().size(), total));
  EXPECT_EQ(result.err, "");

  // The second run finds everything in place, so both counts are zero and the exit code is still
  // 0.
  result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.out, ReportLine(release_, 0, 0));
}

TEST_F(SyncCommandTest, ErrorsGoToStandardErrorWithExitCodeOne) {
  release_.Publish(server_);
  // Even a redirect of the list counts as an error, reported with its status and the file's name.
  server_.SetBehavior("/vexa/manifest.json", {.status = 302});
  const auto result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "The game download server returned HTTP 302 for manifest.json.\r\n");
}

TEST_F(SyncCommandTest, AFolderTooLongForTheReleaseIsRefusedWithTheLimit) {
  release_.Publish(server_);
  // The release's longest path is "\.vexa-launcher\staging\content\starfoldascend_dir.vpk", 54
  // characters after the folder: 205 are left of MAX_PATH's 259.
  const fs::path folder = test::FolderOfLength(temp_ / L"deep", 206);
  // One character too many: 206 + 54 = 260, past the 259 that fit.
  const auto result = Run(test::LauncherPath(), {L"--sync", folder.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "This folder's path is too long: choose a folder whose path has at most 205 characters.\r\n");
  // The refusal comes before any part of the long path is created.
  EXPECT_FALSE(fs::exists(temp_ / L"deep"));
}

TEST_F(SyncCommandTest, TheLoopbackPrefixAloneReachesTheHttpRules) {
  // The address stops right after the colon, with no port or path. It must end in the ordinary
  // HTTPS message and exit code 1.
  const auto result = Run(test::LauncherPath(), {L"--check-launcher", L"http://127.0.0.1:"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "The download source must be HTTPS.\r\n");
}

TEST_F(SyncCommandTest, TheLauncherFolderIsAcceptedAsANewInstallation) {
  const fs::path home = temp_ / L"Launcher Home";
  const fs::path launcher = home / L"VEXA-Launcher.exe";
  fs::create_directories(home);
  // The launcher has to run from the copy in this folder, since the test is about its own folder.
  // With the executable and its JSON file in it the folder is not empty, yet it counts as new.
  fs::copy_file(test::LauncherPath(), launcher);
  WriteBytes(home / L"VEXA-Launcher.json", "{}\n");
  release_.Publish(server_);

  auto result = Run(launcher, {L"--sync", home.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  EXPECT_TRUE(release_.InstalledIn(home));

  // The same launcher refuses a foreign folder with other files in it.
  WriteBytes(folder_ / L"readme.txt", "someone else's");
  // Here the launcher runs from home, so the other folder gets no such exception: one unknown file
  // is enough to refuse it.
  result = Run(launcher, {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "Choose an empty folder or an existing Starfold Ascend installation.\r\n");
}

// Killing the launcher at several points of its downloads never leaves an installation that the
// next run cannot finish, and the game cannot be started from a half-applied folder.
TEST_F(SyncCommandTest, KilledDownloadsAreFinishedByTheNextRun) {
  release_.Set("content/starfoldascend_dir.vpk", std::string(70 << 20, 'v'));
  release_.Publish(server_);
  const std::string big = release_.ServerPath("content/starfoldascend_dir.vpk");
  const std::string sound = release_.ServerPath("content/sound/ambience.vpk");
  // The second kill comes 1 MiB into a resumed range: the ranges that went on until the first kill
  // have less left than at their start, and on a busy machine may have little left. Every request
  // of the path stalls, not only the first: a request the killed launcher sent may reach the server
  // only after the kill, and would use up a stall meant for the next run.
  for (const auto& [path, stallAt] : std::vector<std::pair<std::string, uint64_t>>{
           {big, 3 << 20}, {big, 1 << 20}, {sound, 1 << 20}}) {
    SCOPED_TRACE(path + " at " + std::to_string(stallAt));
    server_.SetBehavior(path, {.stallAfter = stallAt});
    test::RunningChild child(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
    ASSERT_TRUE(server_.WaitForStall(1, 60000));
    child.Terminate();
    server_.ClearBehavior(path);
    server_.DropConnections();
    EXPECT_FALSE(release_.InstalledIn(folder_));
  }
  const auto result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L".vexa-launcher" / L"pending"));
  EXPECT_FALSE(fs::exists(folder_ / L".vexa-launcher" / L"staging"));
  EXPECT_EQ(ReadBytes(folder_ / L".vexa-launcher" / L"installed.json"), release_.ManifestText());
}

// A file held open by another program stops the apply half-way: the marker stays, the game may
// not start, and once the file is free the next run finishes without downloading.
TEST_F(SyncCommandTest, InterruptedApplyBlocksPlayUntilTheNextRunFinishes) {
  release_.Publish(server_);
  // Everything below builds on a complete first installation, so the test stops here if that
  // fails.
  ASSERT_EQ(Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()}).exitCode, 0u);

  TestRelease next = release_;
  next.SetVersion("2026.12.2");
  // Two files change, and the apply reaches bin/client.dll before cfg/gameinfo.txt. Blocking the
  // second one therefore leaves the first already replaced.
  next.Set("bin/client.dll", "client 2");
  next.Set("cfg/gameinfo.txt", "gameinfo 2");
  next.Publish(server_);
  const fs::path blocked = folder_ / L"cfg" / L"gameinfo.txt";
  // A share mode of 0 denies every other open while the handle lives, so the launcher cannot
  // replace the file.
  HANDLE holder = CreateFileW(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 1u);
  // Only the start is compared, because the Windows error number follows it.
  EXPECT_TRUE(result.err.starts_with("Unable to replace a game or launcher file. Close the game and try again (Windows error "))
      << result.err;
  EXPECT_TRUE(fs::exists(folder_ / L".vexa-launcher" / L"pending"));
  // The new client is in place beside the old gameinfo.txt: this is the mixed state that the
  // marker stands for.
  EXPECT_EQ(ReadBytes(folder_ / L"bin/client.dll"), "client 2");

  // The file is still held, and the folder holds parts of two releases, so the start is refused
  // with the marker present.
  result = Run(test::LauncherPath(), {L"--play", folder_.wstring()});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "Finish updating the game before starting Starfold Ascend.\r\n");
  // Has to be closed before the next run, which would otherwise fail on the same file again.
  CloseHandle(holder);

  result = Run(test::LauncherPath(), {L"--sync", folder_.wstring(), server_.BaseUrl()});
  EXPECT_EQ(result.exitCode, 0u) << result.err;
  // Only gameinfo.txt is left to replace, and it was downloaded by the run that failed: one file,
  // 0 bytes.
  EXPECT_EQ(result.out, ReportLine(next, 1, 0));
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L".vexa-launcher" / L"pending"));

  // With the marker gone, the same command that was refused above succeeds.
  result = Run(test::LauncherPath(), {L"--play", folder_.wstring()});
  EXPECT_EQ(result.exitCode, 0u) << result.err;
}

}  // namespace
}  // namespace vexa
