// Installation folders near the length limit. Every path Synchronize forms inside the folder
// must fit what Windows takes without the "\\?\" form: 259 characters for a file (MAX_PATH with
// its terminating null), 247 for a folder it creates (room for an 8.3 name). A folder whose paths
// all fit installs, updates and plays; one character more is refused before anything is written,
// whatever the folder holds.
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "engine/synchronize.h"
#include "game/launch.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::FolderOfLength;
using test::TestRelease;

// The ten required files alone: the longest path is the staged copy of the longest of them,
// "\.vexa-launcher\staging\content\starfoldascend_dir.vpk", 54 characters after the folder.
constexpr size_t RequiredFilesLimit = 259 - 54;
// With a file of 64 MiB, fetched as four ranges: the temporary copy of its resume record,
// "\.vexa-launcher\staging\.ranges\content\sound\big.vpk.<process id>.tmp", 68 characters
// after the folder with the widest process id (ten digits).
constexpr size_t BigFileLimit = 259 - 68;

std::string TooLong(size_t longest) {
  return "This folder's path is too long: choose a folder whose path has at most " +
         std::to_string(longest) + " characters.";
}

class FolderLength : public test::SyncFixture {
 protected:
  FolderLength() : SyncFixture("1.0.0", L"unused") {}

  // Installs, updates and plays from a folder of exactly limit characters, then refuses one of
  // limit + 1 characters without creating it.
  void ExpectLimit(size_t limit) {
    release_.Publish(server_);
    folder_ = FolderOfLength(temp_ / L"fits", limit);
    ASSERT_EQ(folder_.native().size(), limit);
    Sync();
    EXPECT_TRUE(release_.InstalledIn(folder_));

    TestRelease next = release_;
    next.SetVersion("1.1.0");
    next.Set("bin/client.dll", "client 1.1.0");
    next.Publish(server_);
    EXPECT_EQ(Sync().updatedFiles, 1u);
    EXPECT_TRUE(next.InstalledIn(folder_));
    const UniqueHandle game = LaunchGame(folder_.wstring(), false);
    EXPECT_EQ(test::WaitForExit(game), 0u);
    EXPECT_TRUE(test::HasGameRecord(folder_ / L"StarfoldAscend.exe"));

    folder_ = FolderOfLength(temp_ / L"one more", limit + 1);
    server_.ClearRequests();
    EXPECT_EQ(SyncError(), TooLong(limit));
    EXPECT_FALSE(fs::exists(temp_ / L"one more"));
    EXPECT_EQ(FileRequests(), 0u);
  }
};

TEST_F(FolderLength, TheRequiredFilesAloneAllowAFolderOf205Characters) { ExpectLimit(RequiredFilesLimit); }

TEST_F(FolderLength, ABigFilesResumeRecordIsTheLongestPath) {
  release_.Set("content/sound/big.vpk", std::string(64 << 20, 'b'));
  ExpectLimit(BigFileLimit);
}

// An empty folder longer than MAX_PATH is refused for its length, not as a folder that is in use.
TEST_F(FolderLength, AnEmptyFolderBeyondMaxPathGetsTheRealReason) {
  release_.Publish(server_);
  folder_ = FolderOfLength(temp_.path(), 269);
  fs::create_directories(folder_);
  // MinGW's remove_all cannot list a folder of MAX_PATH characters or more (it lists the current
  // folder instead), so the empty folder goes here, by name.
  const struct RemoveEmptyFolder {
    fs::path folder;
    ~RemoveEmptyFolder() {
      std::error_code error;
      fs::remove(folder, error);
      EXPECT_FALSE(error) << error.message();
    }
  } removal{folder_};
  EXPECT_EQ(SyncError(), TooLong(RequiredFilesLimit));
  EXPECT_FALSE(fs::exists(State(L"")));
}

// An installation that an earlier launcher made in a folder too long for the release (here moved
// there) is refused before anything in it changes: no update, no state file rewritten.
TEST_F(FolderLength, AnInstallationInAFolderTooLongIsRefusedUntouched) {
  release_.Publish(server_);
  TestRelease next = release_;
  next.SetVersion("1.1.0");
  next.Set("bin/client.dll", "client 1.1.0");
  // 244: the state folder's own path is 259 characters long.
  for (const size_t length : {RequiredFilesLimit + 1, size_t{244}}) {
    SCOPED_TRACE(length);
    folder_ = temp_ / L"installed";
    release_.Publish(server_);
    Sync();
    const fs::path deep = FolderOfLength(temp_ / (L"deep " + std::to_wstring(length)), length);
    fs::create_directories(deep.parent_path());
    fs::rename(folder_, deep);
    folder_ = deep;
    const auto before = test::FolderSnapshot(folder_);
    ASSERT_TRUE(fs::exists(State(L"installed.json")));

    next.Publish(server_);
    server_.ClearRequests();
    EXPECT_EQ(SyncError(), TooLong(RequiredFilesLimit));
    EXPECT_EQ(test::FolderSnapshot(folder_), before);
    EXPECT_EQ(FileRequests(), 0u);
  }
}

}  // namespace
}  // namespace vexa
