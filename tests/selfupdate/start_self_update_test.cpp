// StartSelfUpdate in this process against the in-process release server. The "new launcher"
// served is a copy of the fake game, which records how it was started and ends, so nothing real
// is replaced; the "running launcher" is a file in a test folder given through SelfUpdateHost.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/text.h"
#include "net/http.h"
#include "selfupdate/launcher_update.h"
#include "tests/selfupdate/handoff_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char LauncherPath[] = "/vexa/VEXA-Launcher.exe";
constexpr uint64_t Ticks = 123456789012ull;  // above 32 bits on purpose

// The update folder's name for this process at Ticks, written out here rather than asked of the
// code that names it.
std::wstring UpdateFolderFor(uint32_t processId) {
  // The last part spells out Ticks, so the two must be changed together.
  return L".vexa-launcher-update-" + std::to_wstring(processId) + L"-123456789012";
}

// Sets up a launcher file in a temporary folder and a server offering a newer build. Members are
// initialised in declaration order, so dir must stay ahead of launcher, which is built from it.
// The host reads launcher when it is called, not when it is made, so a test can point it at
// another file before starting.
class StartSelfUpdateTest : public ::testing::Test {
 protected:
  StartSelfUpdateTest() {
    test::WriteBytes(launcher, "the running launcher build");
    // A megabyte of appended padding: the copy still runs, and its download takes several blocks.
    build = test::ReadBytes(test::ExecutableFolder() / L"fake_game.exe") + std::string(1 << 20, 'p');
    server.Put(LauncherPath, build);
  }
  // Runs before the members are destroyed, so started copies have ended before their folder goes
  // away.
  ~StartSelfUpdateTest() override { EXPECT_TRUE(test::WaitForProcessesBelow(dir.path())); }

  // The size is that of the real build whatever digest is given, so a test can vary the digest
  // alone. Version 1.2.0 is newer than the running one, which takes each attempt past the version
  // check.
  json List(const std::string& digest) const {
    return {{"schema", 2},
            {"product", "vexa"},
            {"version", "7.0"},
            {"gameDirectory", "Client"},
            {"files", json::array()},
            {"launcher", {{"version", "1.2.0"}, {"size", build.size()}, {"sha256", digest}}}};
  }
  json List() const { return List(test::Sha256Hex(build)); }

  // True means the new build was started, false that there was nothing to update. The cancel flag
  // is shared by all attempts of a test and is not reset here.
  bool Start(const json& list, bool reopen = false, const ProgressCallback& progress = {}) {
    Http http(server.BaseUrl());
    return StartSelfUpdate(list, http, cancel, progress, reopen, host);
  }

  // "no failure" stands for both results of Start, so a test that expects an error message fails
  // on either.
  std::string FailureOf(const json& list, const ProgressCallback& progress = {}) {
    try {
      Start(list, false, progress);
    } catch (const std::exception& error) {
      return ToUtf8(DescribeError(error));
    }
    return "no failure";
  }

  fs::path UpdateFolder() const { return dir / UpdateFolderFor(GetCurrentProcessId()); }

  test::TempDir dir;
  fs::path launcher = dir / L"MyLauncher.exe";
  std::string build;
  test::ReleaseServer server;
  CancelFlag cancel{false};
  SelfUpdateHost host{[this] { return launcher; }, [] { return Ticks; }};
};

TEST_F(StartSelfUpdateTest, StartsTheVerifiedBuildWithTheSixHandOffArguments) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopen" : "quiet");
    test::TempDir other;  // each attempt in a folder of its own, as each has the same tick count
    // Moves the whole attempt into the new folder, because the update folder is created beside
    // whatever file the host names.
    launcher = other / L"MyLauncher.exe";
    test::WriteBytes(launcher, "the running launcher build");
    // The request count below is per attempt, so the first pass must not add to the second.
    server.ClearRequests();

    ASSERT_TRUE(Start(List(), reopen));
    const fs::path folder = other / UpdateFolderFor(GetCurrentProcessId());
    const fs::path started = folder / L"VEXA-Launcher.exe";
    // The started copy writes its record itself, so the record is read only after that process has
    // ended.
    ASSERT_TRUE(test::WaitForProcessesBelow(other.path()));
    const test::StartRecord record = test::ReadStartRecord(started);
    EXPECT_EQ(record.commandLine,
              test::QuotedCommandLine(started, {L"--apply-launcher-update", launcher.wstring(),
                                                std::to_wstring(GetCurrentProcessId()),
                                                ToWide(test::Sha256Hex("the running launcher build")),
                                                ToWide(test::Sha256Hex(build)), reopen ? L"reopen" : L"quiet"}));
    EXPECT_EQ(record.currentDirectory, folder.wstring());
    EXPECT_EQ(test::FileDigest(started), test::Sha256Hex(build));
    // Starting the new build leaves the running launcher's file as it was.
    EXPECT_EQ(test::ReadBytes(launcher), "the running launcher build");
    // Fetched once, from directly under the base URL although the list names a game directory.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, LauncherPath);
  }
}

TEST_F(StartSelfUpdateTest, AListWithContentNamesHasTheBuildFetchedByItsDigest) {
  const std::string object = "/vexa/objects/" + test::Sha256Hex(build);
  server.Put(object, build);
  // The plain path now fails, so success depends on the object path; the single request below also
  // rules out a first try at the plain one.
  server.SetBehavior(LauncherPath, {.status = 404});
  json list = List();
  list["contentNames"] = true;
  ASSERT_TRUE(Start(list));
  ASSERT_TRUE(test::WaitForProcessesBelow(dir.path()));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, object);
}

TEST_F(StartSelfUpdateTest, ReportsZeroThenRisingDownloadProgressUpTo95Then100) {
  std::vector<Progress> records;
  ASSERT_TRUE(Start(List(), false, [&](const Progress& p) { records.push_back(p); }));
  // Room for the opening zero, a record in between, the end of the download and the restart. It
  // also keeps the size() - 2 index below valid.
  ASSERT_GE(records.size(), 4u);
  const std::wstring detail = L"Launcher version 1.2.0";
  const std::wstring downloading = L"Downloading the new launcher\u2026";
  EXPECT_EQ(records.front().status, downloading);
  EXPECT_EQ(records.front().file, detail);
  EXPECT_EQ(records.front().percent, 0);
  EXPECT_EQ(records.front().downloadedBytes, 0u);
  bool between = false;
  // Skips the opening and the restart records, which are checked on their own, but includes the
  // last download record.
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].status, downloading);
    EXPECT_EQ(records[i].file, detail);
    EXPECT_GE(records[i].percent, records[i - 1].percent);
    EXPECT_LE(records[i].percent, 95);
    EXPECT_GE(records[i].downloadedBytes, records[i - 1].downloadedBytes);
    // Integer division rounds down: half of the bytes gives 47, and 95 is reached only with the
    // last byte.
    EXPECT_EQ(records[i].percent, static_cast<int32_t>(records[i].downloadedBytes * 95 / build.size()));
    between = between || (records[i].percent > 0 && records[i].percent < 95);
  }
  // Without this, a download reported in one single step would pass the loop above.
  EXPECT_TRUE(between) << "no record between 0 and 95";
  const Progress& lastDownload = records[records.size() - 2];
  EXPECT_EQ(lastDownload.percent, 95);
  EXPECT_EQ(lastDownload.downloadedBytes, build.size());
  EXPECT_EQ(records.back().status, L"Restarting the launcher\u2026");
  EXPECT_EQ(records.back().file, detail);
  EXPECT_EQ(records.back().percent, 100);
  EXPECT_EQ(records.back().downloadedBytes, build.size());
}

// The list still names the newer version 1.2.0, so it is the matching digest of the running file
// that ends the attempt here.
TEST_F(StartSelfUpdateTest, CreatesNothingWhenTheRunningFileIsTheListedBuild) {
  EXPECT_FALSE(Start(List(test::Sha256Hex("the running launcher build"))));
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(StartSelfUpdateTest, ComparesWithTheRunningExecutableByDefault) {
  // Without a host, the running launcher is this test executable.
  std::wstring self(32768, L'\0');
  // The call returns the length without the terminating null, which cuts the buffer to the path
  // itself.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  Http http(server.BaseUrl());
  EXPECT_FALSE(StartSelfUpdate(List(test::FileDigest(self)), http, cancel, {}, false));
  EXPECT_EQ(server.RequestCount(), 0u);
  // Only names with this process's id count, since the executable's folder is shared and may hold
  // folders from other processes.
  for (const std::wstring& name : test::UpdateFolderNames(test::ExecutableFolder())) {
    EXPECT_FALSE(name.starts_with(L".vexa-launcher-update-" + std::to_wstring(GetCurrentProcessId()) + L"-")) << name;
  }
}

TEST_F(StartSelfUpdateTest, ABuildThatFailsItsDigestLeavesNoUpdateFolder) {
  // The equal size leaves the digest as the only thing that can give the build away.
  server.Put(LauncherPath, std::string(build.size(), 'x'));  // right size, other bytes
  EXPECT_EQ(FailureOf(List()), "VEXA-Launcher.exe failed SHA-256 verification. Try the update again.");
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
}

TEST_F(StartSelfUpdateTest, AServerErrorLeavesNoUpdateFolder) {
  server.SetBehavior(LauncherPath, {.status = 404});
  EXPECT_EQ(FailureOf(List()), "The game download server returned HTTP 404 for VEXA-Launcher.exe.");
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
}

TEST_F(StartSelfUpdateTest, APauseDuringTheDownloadLeavesNoUpdateFolder) {
  const std::string message = FailureOf(List(), [&](const Progress& p) {
    // The opening record has zero bytes and is let through, so the pause falls after data has
    // arrived, when the update folder already exists.
    if (p.downloadedBytes > 0) cancel = true;
  });
  EXPECT_EQ(message, PausedMessage);
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
}

// Process id and Ticks are the same for both attempts, so both name the same folder. Error 183 is
// ERROR_ALREADY_EXISTS.
TEST_F(StartSelfUpdateTest, ASecondAttemptWithinTheSameTickCountFindsTheFolderTaken) {
  ASSERT_TRUE(Start(List()));
  ASSERT_TRUE(test::WaitForProcessesBelow(dir.path()));
  server.ClearRequests();
  EXPECT_EQ(FailureOf(List()),
            "Unable to prepare the launcher update. Use a folder where you can save files (Windows error 183).");
  // The first attempt's folder is not taken over, and not removed either.
  EXPECT_EQ(test::FileDigest(UpdateFolder() / L"VEXA-Launcher.exe"), test::Sha256Hex(build));
  // Requests were cleared after the first attempt, so zero shows that the folder is claimed before
  // anything is downloaded.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(StartSelfUpdateTest, AnUnreadableLauncherFileFailsBeforeAnythingIsCreated) {
  // The running file has to be hashed to compare it with the listed build, so its absence ends the
  // attempt before a folder or a request is made.
  fs::remove(launcher);
  EXPECT_EQ(FailureOf(List()), "Unable to read a game or launcher file.");
  EXPECT_TRUE(test::EntryNames(dir.path()).empty());
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace vexa
