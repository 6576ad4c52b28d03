// Synchronize end to end in-process against the test release server: install, re-check, update,
// preserved and obsolete files, pause, a game started mid-update, and the progress it reports.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "engine/synchronize.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_game.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"
#include "tests/engine/sync_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TestRelease;
using test::WriteBytes;

// Runs whole synchronisations in-process against server_ and then inspects the result, the folder
// and the requests the server saw. A test publishes release_ first, calls Sync or SyncError, and
// clears the request log before a second run when its counts must belong to that run alone. Both
// helpers hide the fixture's versions of the same name, so changing services_ has no effect on
// them. cancel_ is shared with progress callbacks and helper threads, and a test that goes on
// after a pause has to clear it.
class SynchronizeTest : public test::SyncFixture {
 protected:
  // Leaves the release unpublished, so a test can still add files or change the version before
  // Publish hands it to the server.
  SynchronizeTest() : SyncFixture("1.0.0", L"Starfold Ascend") {
    release_.Set("content/maps/outpost.bsp", std::string(300000, 'm'));
    release_.Set("cfg/autoexec.cfg", "bind w forward\n");
  }

  // Through the product's entry point, which takes the product's services itself.
  UpdateResult Sync(const ProgressCallback& progress = {}) {
    return Synchronize(folder_.wstring(), server_.BaseUrl(), cancel_, progress, UpdateMode::GameOnly);
  }

  // Has to be repeated here: the fixture's SyncError calls the fixture's own non-virtual Sync,
  // which would run with services_ and take no callback.
  std::string SyncError(const ProgressCallback& progress = {}) {
    return ErrorMessageOf([&] { Sync(progress); });
  }
};

// On a folder that does not exist yet, the counts must equal the whole release. The lock file is
// expected to outlive the run, while the pending marker and the staging folder are not.
TEST_F(SynchronizeTest, InstallsIntoANewFolderAndLeavesOnlyTheRecord) {
  release_.Publish(server_);
  const UpdateResult result = Sync();

  EXPECT_EQ(result.version, L"1.0.0");
  EXPECT_EQ(result.updatedFiles, release_.files().size());
  EXPECT_EQ(result.downloadedBytes, release_.TotalBytes());
  EXPECT_FALSE(result.launcherUpdateStarted);
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(ReadBytes(State(L"installed.json")), release_.ManifestText());
  EXPECT_FALSE(fs::exists(State(L"pending")));
  EXPECT_FALSE(fs::exists(State(L"staging")));
  EXPECT_TRUE(fs::exists(State(L"update.lock")));
}

TEST_F(SynchronizeTest, AMatchingFolderDownloadsNothingAndRewritesTheRecord) {
  release_.Publish(server_);
  Sync();
  // Same files, a new version and a leftover staging folder from an interrupted run.
  release_.SetVersion("1.0.1");
  // Publishing again puts the new manifest on the server. The file contents are unchanged, so the
  // version is the one difference the second run can find.
  release_.Publish(server_);
  WriteBytes(State(L"staging") / L"leftover.bin", "partial");
  // Without this, FileRequests would still count the downloads of the first run.
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_EQ(result.version, L"1.0.1");
  EXPECT_EQ(result.updatedFiles, 0u);
  EXPECT_EQ(result.downloadedBytes, 0u);
  EXPECT_EQ(FileRequests(), 0u);
  EXPECT_EQ(ReadBytes(State(L"installed.json")), release_.ManifestText());
  EXPECT_FALSE(fs::exists(State(L"pending")));
  EXPECT_FALSE(fs::exists(State(L"staging")));
}

// Four files drop out of the new release and each meets a different case: old.bsp is removed,
// deleted.bsp is already gone and must not cause an error, nowfolder.bsp is now a folder and
// stays, and cfg/user.cfg stays although nobody edited it. notes.txt was in neither release, so it
// is not obsolete and stays too.
TEST_F(SynchronizeTest, UpdatesChangedFilesAndRemovesObsoleteOnes) {
  release_.Set("content/maps/old.bsp", "old map");
  release_.Set("content/maps/deleted.bsp", "deleted by the user");
  release_.Set("content/maps/nowfolder.bsp", "becomes a folder");
  release_.Set("cfg/user.cfg", "the user's keys");
  release_.Publish(server_);
  Sync();
  fs::remove(folder_ / L"content/maps/deleted.bsp");
  fs::remove(folder_ / L"content/maps/nowfolder.bsp");
  fs::create_directory(folder_ / L"content/maps/nowfolder.bsp");
  WriteBytes(folder_ / L"content/maps/nowfolder.bsp/inside.txt", "kept");
  WriteBytes(folder_ / L"notes.txt", "not part of any release");

  // A copy, so the new release starts from the same file set and differs just by the edits below.
  TestRelease next = release_;
  next.SetVersion("1.1.0");
  next.Remove("content/maps/old.bsp");
  next.Remove("content/maps/deleted.bsp");
  next.Remove("content/maps/nowfolder.bsp");
  next.Remove("cfg/user.cfg");
  next.Set("bin/client.dll", "new client");
  next.Set("content/maps/new.bsp", "new map");
  next.Publish(server_);

  const UpdateResult result = Sync();
  // client.dll and new.bsp; removed files do not count as updated. The bytes are 10 for "new
  // client" plus 7 for "new map", 17 in total.
  EXPECT_EQ(result.updatedFiles, 2u);
  EXPECT_EQ(result.downloadedBytes, std::string("new client").size() + std::string("new map").size());
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L"content/maps/old.bsp"));
  EXPECT_TRUE(fs::is_directory(folder_ / L"content/maps/nowfolder.bsp"));
  EXPECT_EQ(ReadBytes(folder_ / L"cfg/user.cfg"), "the user's keys");
  EXPECT_EQ(ReadBytes(folder_ / L"notes.txt"), "not part of any release");
}

TEST_F(SynchronizeTest, PreservedConfigurationFileStaysUnlessMissing) {
  release_.Publish(server_);
  Sync();
  WriteBytes(folder_ / L"cfg/autoexec.cfg", "my own binds\n");
  fs::remove(folder_ / L"bin/engine.dll");

  UpdateResult result = Sync();
  // The one file is the deleted engine.dll. If the edited autoexec.cfg were treated like an
  // ordinary changed file, the count would be 2.
  EXPECT_EQ(result.updatedFiles, 1u);
  EXPECT_EQ(ReadBytes(folder_ / L"cfg/autoexec.cfg"), "my own binds\n");

  // A preserved file is left alone while it exists, whatever it contains; once missing, it is
  // installed again with the release's bytes.
  fs::remove(folder_ / L"cfg/autoexec.cfg");
  result = Sync();
  EXPECT_EQ(result.updatedFiles, 1u);
  EXPECT_EQ(ReadBytes(folder_ / L"cfg/autoexec.cfg"), release_.Bytes("cfg/autoexec.cfg"));
}

TEST_F(SynchronizeTest, ReportsPhasesWithPercentagesThatNeverGoDown) {
  release_.Publish(server_);
  std::vector<Progress> seen;
  Sync([&](const Progress& p) { seen.push_back(p); });

  // Fatal on purpose: front() and back() on an empty vector are undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().status, L"Connecting to the download server\u2026");
  EXPECT_EQ(seen.front().percent, 0);
  EXPECT_EQ(seen.back().status, L"Applying the release\u2026");
  EXPECT_EQ(seen.back().file, L"1.0.0");
  // The last report of a successful run is 96, not 100; completion shows by Synchronize returning.
  EXPECT_EQ(seen.back().percent, 96);
  int last = 0;
  bool sawChecking = false, sawDownloading = false;
  for (const Progress& p : seen) {
    // Equal values are allowed, since several reports may share a percentage. 10 is valid in both
    // phases: it is the top of checking and the bottom of downloading.
    EXPECT_GE(p.percent, last);
    last = p.percent;
    if (p.status == L"Checking game files\u2026") {
      sawChecking = true;
      EXPECT_LE(p.percent, 10);
    }
    if (p.status == L"Downloading and preparing game files\u2026") {
      sawDownloading = true;
      EXPECT_GE(p.percent, 10);
      EXPECT_LE(p.percent, 95);
    }
  }
  EXPECT_TRUE(sawChecking);
  EXPECT_TRUE(sawDownloading);
}

TEST_F(SynchronizeTest, PauseDuringTheComparisonLeavesNoMarkerAndDownloadsNothing) {
  release_.Publish(server_);
  // Setting the flag from inside a progress report places the pause in the comparison phase
  // without depending on timing.
  const std::string error = SyncError([&](const Progress& p) {
    if (p.status == L"Checking game files\u2026") cancel_ = true;
  });
  EXPECT_EQ(error, "Paused. Your downloads will continue when you retry.");
  EXPECT_EQ(FileRequests(), 0u);
  EXPECT_FALSE(fs::exists(State(L"pending")));
}

TEST_F(SynchronizeTest, PausedDownloadResumesWithoutFetchingFinishedFilesAgain) {
  release_.Set("content/sound/big.vpk", std::string(3 << 20, 's'));
  release_.Publish(server_);
  const std::string big = release_.ServerPath("content/sound/big.vpk");
  // The server sends 1 MiB of the 3 MiB file and holds the rest. The behavior is used up by one
  // request, so the resumed download is answered in full.
  server_.SetBehavior(big, {.stallAfter = 1 << 20, .times = 1});
  // Paused once the launcher has staged what came before the stall (it may still be reading it
  // when the server holds the rest).
  std::thread pauser([&] {
    if (server_.WaitForStall(1, 30000)) {
      const fs::path staged = State(L"staging") / L"content" / L"sound" / L"big.vpk";
      // Polls for up to 2000 times 10 ms, about 20 seconds, then pauses even if less has been
      // staged; the checks below use the size actually found.
      for (int i = 0; i < 2000; ++i) {
        std::error_code error;
        // On failure file_size returns the largest possible value, which would pass the
        // comparison, so the error code must be tested as well.
        if (fs::file_size(staged, error) >= (1u << 20) && !error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // The flag goes up before the stall is released; the other way round the rest of the file
      // could arrive before the pause is noticed.
      cancel_ = true;
      server_.ReleaseStalls();
    }
  });
  const std::string error = SyncError();
  pauser.join();
  EXPECT_EQ(error, "Paused. Your downloads will continue when you retry.");
  EXPECT_FALSE(fs::exists(State(L"pending")));

  // Whatever reached the staging folder is kept: the next run downloads only the rest.
  uint64_t staged = 0;
  for (const auto& item : fs::recursive_directory_iterator(State(L"staging"))) {
    // Files directly in a .ranges folder are left out because they do not count towards the
    // downloaded bytes being compared.
    if (item.is_regular_file() && item.path().parent_path().filename() != L".ranges") staged += item.file_size();
  }
  const uint64_t bigStaged = fs::file_size(State(L"staging") / L"content/sound/big.vpk");
  // With nothing staged there would be no offset to resume from, and the Range check below would
  // prove nothing.
  ASSERT_GT(bigStaged, 0u);
  cancel_ = false;
  server_.ClearRequests();
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  // Both runs together fetch each byte once: what was staged at the pause is subtracted from the
  // release's total.
  EXPECT_EQ(result.downloadedBytes, release_.TotalBytes() - staged);
  const auto resumed = server_.RequestsFor(big);
  ASSERT_EQ(resumed.size(), 1u);
  // The range starts at the first byte not yet staged: with exactly 1 MiB on disk the header is
  // "bytes=1048576-".
  EXPECT_EQ(resumed[0].Header("Range").value_or(""), "bytes=" + std::to_string(bigStaged) + "-");
}

// A copy of the fake game kept running from a folder until the object goes away.
class RunningGame {
 public:
  // The hold is placed before the process starts, because a fake game without one ends by itself.
  // The constructor returns after the wait, so started() is final from then on.
  explicit RunningGame(const fs::path& exe) {
    hold_.Hold(exe);
    child_ = std::make_unique<test::RunningChild>(exe, std::vector<std::wstring>{L"-fromvexalauncher"});
    started_ = hold_.WaitUntilHeld();
  }
  ~RunningGame() {
    // Released before waiting; a game still held would not end and the wait would run into its
    // limit.
    hold_.Release();
    EXPECT_TRUE(child_->Wait(10000)) << "the game did not end when released";
  }

  // True once the game runs and waits to be released.
  bool started() const { return started_; }

 private:
  test::GameHold hold_;
  std::unique_ptr<test::RunningChild> child_;
  bool started_ = false;
};

TEST_F(SynchronizeTest, GameStartedDuringDownloadsStopsBeforeApplyingAndNextRunApplies) {
  release_.Publish(server_);
  fs::create_directories(State(L""));  // an installation in progress, so the folder is accepted
  const fs::path game = folder_ / L"bin" / L"tools" / L"StarfoldAscend.exe";
  test::PlaceFakeGame(game);
  const std::string engine = release_.ServerPath("bin/engine.dll");
  // Holds the answer for engine.dll before its first body byte, so the game can be started while a
  // download is certainly unfinished.
  server_.SetBehavior(engine, {.stallAfter = 0, .times = 1});

  // Declared outside the thread so that the game keeps running after the thread ends, until the
  // reset below.
  std::unique_ptr<RunningGame> running;
  std::thread starter([&] {
    if (server_.WaitForStall(1, 30000)) {
      running = std::make_unique<RunningGame>(game);
      // The RunningGame constructor has already waited for the process, so the downloads finish
      // with the game running.
      server_.ReleaseStalls();
    }
  });
  const std::string error = SyncError();
  // Joined before running is read, since the other thread assigns it.
  starter.join();
  ASSERT_TRUE(running && running->started()) << "the game never ran during the downloads";
  EXPECT_EQ(error, "Close Starfold Ascend, then continue the update.");
  EXPECT_FALSE(fs::exists(State(L"pending")));
  EXPECT_FALSE(fs::exists(folder_ / L"bin/engine.dll"));

  running.reset();
  server_.ClearRequests();
  const UpdateResult result = Sync();
  // The stopped run had staged the complete release, so this one updates every file without a
  // single download.
  EXPECT_EQ(result.downloadedBytes, 0u);
  EXPECT_EQ(result.updatedFiles, release_.files().size());
  EXPECT_EQ(FileRequests(), 0u);
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

TEST_F(SynchronizeTest, RefusesWhileTheGameRunsFromTheFolder) {
  release_.Publish(server_);
  Sync();
  // The executable is not placed by the test; it is the one the first Sync installed. The refusal
  // comes at the start of the run and has a different text from the one raised after downloading.
  RunningGame running(folder_ / L"StarfoldAscend.exe");
  ASSERT_TRUE(running.started());
  EXPECT_EQ(SyncError(), "Close Starfold Ascend before checking or updating its files.");
}

TEST_F(SynchronizeTest, AForeignNonEmptyFolderIsRefusedUntouched) {
  release_.Publish(server_);
  WriteBytes(folder_ / L"photos/holiday.jpg", "jpeg");
  EXPECT_EQ(SyncError(), "Choose an empty folder or an existing Starfold Ascend installation.");
  // The refusal must come before the state folder is created, or the foreign folder would gain a
  // .vexa-launcher entry.
  EXPECT_FALSE(fs::exists(State(L"")));
  EXPECT_EQ(ReadBytes(folder_ / L"photos/holiday.jpg"), "jpeg");
}

TEST_F(SynchronizeTest, EmptyReleaseAddressFailsBeforeAnyProgress) {
  bool reported = false;
  try {
    Synchronize(folder_.wstring(), L"", cancel_, [&](const Progress&) { reported = true; }, UpdateMode::GameOnly);
    // FAIL records a failure and leaves the test function; it is reached when Synchronize accepts
    // the empty address.
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No Starfold Ascend release address is configured.");
  }
  EXPECT_FALSE(reported);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SynchronizeTest, LauncherOnlyWithoutNewerLauncherNeverTouchesTheFolder) {
  release_.SetLauncher({"1.1.1", "any bytes"});
  release_.Publish(server_);
  const UpdateResult result =
      Synchronize(L"", server_.BaseUrl(), cancel_, {}, UpdateMode::LauncherOnly);
  // The version stays empty although release 1.0.0 is published, because this mode installs no
  // game files.
  EXPECT_EQ(result.version, L"");
  EXPECT_EQ(result.updatedFiles, 0u);
  EXPECT_EQ(result.downloadedBytes, 0u);
  EXPECT_FALSE(result.launcherUpdateStarted);
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace vexa
