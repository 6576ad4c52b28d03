// Synchronize with the drive's services replaced: the number of checking threads, and the free
// space that must hold what is still to be downloaded before the first download starts.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/synchronize.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/sizes.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

using test::MiB;
// At 3 MiB, this file is large enough that the tests can subtract up to 3 MiB from the release's
// total without the unsigned result wrapping.
constexpr char MusicPath[] = "content/sound/music.vpk";

class SyncDriveTest : public test::SyncFixture {
 protected:
  // The release is published before the body of each test runs, so a test can sync at once. The
  // total is read after the music file is set and therefore includes its 3 MiB.
  SyncDriveTest() : SyncFixture("3.0.0", L"SA") {
    release_.Set(MusicPath, test::PatternBytes(3 * MiB, 7));
    release_.Publish(server_);
    total_ = release_.TotalBytes();
  }

  // Answers every free-space question with free bytes and remembers the folders asked about.
  void GiveFreeSpace(std::optional<uint64_t> free) {
    // The optional is captured by value, so the same answer holds for every question until the
    // next call replaces the service. An empty optional stands for a drive whose free space is
    // unknown.
    services_.freeDiskSpace = [this, free](const fs::path& folder) {
      freeSpaceAsked_.push_back(folder);
      return free;
    };
  }

  fs::path StagedMusic() const { return State(L"staging") / L"content" / L"sound" / L"music.vpk"; }

  uint64_t total_ = 0;
  std::vector<fs::path> freeSpaceAsked_;
};

TEST_F(SyncDriveTest, TheFilesAreCheckedOnTheThreadsTheServiceChoosesForTheCanonicalFolder) {
  for (const uint64_t threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    const fs::path canonical = temp_ / (L"SA-" + std::to_wstring(threads));
    // The same folder spelled in a roundabout way: "." and "Game\..\" cancel out. The later
    // comparison with the canonical path passes only if the path is normalized before the service
    // is asked.
    folder_ = canonical / L"." / L"Game\\..\\";
    std::vector<fs::path> asked;
    services_.checkThreads = [&](const fs::path& folder) {
      asked.push_back(folder);
      return threads;
    };
    std::set<std::thread::id> checkers;
    const ProgressCallback progress = [&](const Progress& p) {
      if (p.status == L"Checking game files\u2026") checkers.insert(std::this_thread::get_id());
    };

    const UpdateResult installed = Sync(UpdateMode::GameOnly, progress);
    EXPECT_EQ(installed.updatedFiles, release_.files().size());
    EXPECT_TRUE(release_.InstalledIn(canonical));
    EXPECT_EQ(asked, std::vector<fs::path>{canonical});
    // The count is bounded rather than exact, since a thread that reports no check adds no id.
    // With one thread the two bounds meet at exactly one.
    EXPECT_GE(checkers.size(), 1u);
    EXPECT_LE(checkers.size(), threads);

    WriteBytes(canonical / L"bin" / L"engine.dll", "damaged");
    checkers.clear();  // every run has threads of its own
    const UpdateResult repaired = Sync(UpdateMode::GameOnly, progress);
    EXPECT_EQ(repaired.updatedFiles, 1u);
    EXPECT_TRUE(release_.InstalledIn(canonical));
    EXPECT_LE(checkers.size(), threads);
  }
}

TEST_F(SyncDriveTest, TooLittleFreeSpaceStopsBeforeAnyDownload) {
  struct Case {
    uint64_t free;
    std::string expected;
  };
  // Each limit is the full download minus the shortfall the message must name: 3 * MiB / 2 is
  // 1,572,864 bytes, shown as 1.5 MiB.
  const std::vector<Case> cases = {
      {total_ - 1, "Not enough free disk space: 1 B more is needed."},
      {total_ - 1024, "Not enough free disk space: 1.0 KiB more is needed."},
      {total_ - 3 * MiB / 2, "Not enough free disk space: 1.5 MiB more is needed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    GiveFreeSpace(c.free);
    // The cases share one fixture, so without clearing, the second case would find two folders
    // here instead of one.
    freeSpaceAsked_.clear();
    server_.ClearRequests();
    EXPECT_EQ(SyncError(), c.expected);
    EXPECT_EQ(FileRequests(), 0u);
    EXPECT_EQ(freeSpaceAsked_, std::vector<fs::path>{folder_});
    // A refused run leaves neither marker nor installed manifest, so the next case again starts
    // from a folder with nothing installed.
    EXPECT_FALSE(fs::exists(State(L"pending")));
    EXPECT_FALSE(fs::exists(State(L"installed.json")));
  }
}

TEST_F(SyncDriveTest, JustEnoughOrUnknownFreeSpaceLetsTheUpdateRun) {
  // Exactly the total is enough, while one byte less is refused in the test above. Unknown free
  // space does not block the update.
  for (const std::optional<uint64_t> free : {std::optional<uint64_t>(total_), std::optional<uint64_t>()}) {
    // Removing the folder makes the second pass a full install too; otherwise it would find
    // everything in place and download 0 bytes.
    fs::remove_all(folder_);
    GiveFreeSpace(free);
    const UpdateResult result = Sync();
    EXPECT_EQ(result.downloadedBytes, total_);
    EXPECT_TRUE(release_.InstalledIn(folder_));
  }
  // Nothing left to download: the drive is not asked.
  freeSpaceAsked_.clear();
  GiveFreeSpace(0);
  EXPECT_EQ(Sync().updatedFiles, 0u);
  EXPECT_TRUE(freeSpaceAsked_.empty());
}

TEST_F(SyncDriveTest, WhatIsAlreadyStagedNeedsNoRoomAndIsKept) {
  // A first run that was refused leaves the staging folder in use for this release.
  GiveFreeSpace(0);
  ASSERT_TRUE(SyncError().starts_with("Not enough free disk space: "));
  const std::string music = release_.Bytes(MusicPath);
  WriteBytes(StagedMusic(), music.substr(0, MiB));

  // With 1 MiB staged, the need is the total minus 1 MiB, so this limit is one byte short and the
  // next one fits exactly.
  GiveFreeSpace(total_ - MiB - 1);
  EXPECT_EQ(SyncError(), "Not enough free disk space: 1 B more is needed.");
  // The refusal must leave the staged prefix untouched, because the next run resumes from it.
  EXPECT_EQ(ReadBytes(StagedMusic()), music.substr(0, MiB));

  GiveFreeSpace(total_ - MiB);
  const UpdateResult result = Sync();
  EXPECT_EQ(result.downloadedBytes, total_ - MiB);
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

TEST_F(SyncDriveTest, AStagedCopyLongerThanItsFileCountsAsTheFileAndNoMore) {
  GiveFreeSpace(0);
  ASSERT_TRUE(SyncError().starts_with("Not enough free disk space: "));
  WriteBytes(StagedMusic(), std::string(4 * MiB, 'x'));  // not the file: downloaded again

  // The staged 4 MiB count as 3 MiB, the file's size, so this limit fits exactly. The download
  // still comes to the full total, as none of the staged bytes are usable.
  GiveFreeSpace(total_ - 3 * MiB);
  const UpdateResult result = Sync();
  EXPECT_EQ(result.downloadedBytes, total_);
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

TEST_F(SyncDriveTest, TheProductAsksTheRealDrive) {
  fs::create_directories(folder_);
  const std::optional<uint64_t> free = ProductSyncServices().freeDiskSpace(folder_);
  ASSERT_TRUE(free.has_value());
  // This needs a test drive with more free space than the small release takes.
  EXPECT_GT(*free, total_);
  const uint64_t threads = ProductSyncServices().checkThreads(folder_);
  EXPECT_GE(threads, 1u);
  EXPECT_LE(threads, 4u);
  // With the real services the whole update runs.
  EXPECT_EQ(Sync().updatedFiles, release_.files().size());
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

}  // namespace
}  // namespace vexa
