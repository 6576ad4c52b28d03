// An update whose apply stage was interrupted, followed by a run that applies another release (a
// studio rolled back, or the player pointed the launcher at another branch): the folder ends as
// exactly that release plus the player's own files.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/synchronize.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/held_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TestRelease;
using test::WriteBytes;

class InterruptedApplyTest : public test::SyncFixture {
 protected:
  InterruptedApplyTest() : SyncFixture("1.0.0", L"Starfold Ascend") {
    release_.Set("content/maps/outpost.bsp", "outpost");
    release_.Publish(server_);
    EXPECT_EQ(SyncError(), "(no error)");
    WriteBytes(folder_ / L"cfg/video.cfg", "the player's settings");
    WriteBytes(folder_ / L"content/maps/mine.bsp", "the player's own map");
    WriteBytes(folder_ / L"notes.txt", "not part of any release");
  }

  // Applies next until the move of heldPath (a file of the installed release) fails: the file is
  // held from the moment the downloads are done, as a game started then would hold it.
  void ApplyInterruptedAt(const TestRelease& next, const wchar_t* heldPath) {
    next.Publish(server_);
    std::unique_ptr<test::HeldFile> held;
    int asked = 0;
    services_.isGameRunning = [&](const fs::path&) {
      if (++asked == 2) held = std::make_unique<test::HeldFile>(folder_ / heldPath);
      return false;
    };
    EXPECT_TRUE(SyncError().starts_with("Unable to replace a game or launcher file."));
    held.reset();
    services_.isGameRunning = [](const fs::path&) { return false; };
    ASSERT_TRUE(fs::exists(State(L"pending")));
  }

  void ExpectPlayersFilesKept() const {
    EXPECT_EQ(ReadBytes(folder_ / L"cfg/video.cfg"), "the player's settings");
    EXPECT_EQ(ReadBytes(folder_ / L"content/maps/mine.bsp"), "the player's own map");
    EXPECT_EQ(ReadBytes(folder_ / L"notes.txt"), "not part of any release");
  }
};

TEST_F(InterruptedApplyTest, FilesOfAReleaseNeverFinishedGoWhenAnotherReleaseIsApplied) {
  // Moved in release order: bin/extra.dll and content/maps/canyon.bsp, then the game executable,
  // which the game holds.
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set("bin/extra.dll", "code the game would load");
  next.Set("content/maps/canyon.bsp", "canyon");
  next.Set("StarfoldAscend.exe", "MZ 2.0.0");
  ApplyInterruptedAt(next, L"StarfoldAscend.exe");
  ASSERT_EQ(ReadBytes(folder_ / L"content/maps/canyon.bsp"), "canyon");

  release_.Publish(server_);  // back to release 1
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L"bin/extra.dll"));
  EXPECT_FALSE(fs::exists(folder_ / L"content/maps/canyon.bsp"));
  ExpectPlayersFilesKept();
  EXPECT_FALSE(fs::exists(State(L"pending")));
  EXPECT_FALSE(fs::exists(State(L"pending-files.json")));
  EXPECT_EQ(ReadBytes(State(L"installed.json")), release_.ManifestText());
}

TEST_F(InterruptedApplyTest, APlayersFileTheInterruptedApplyNeverReachedStays) {
  // The player had a map of their own where release 2 puts one; the apply stops at bin/engine.dll,
  // before it reaches the map.
  WriteBytes(folder_ / L"content/maps/canyon.bsp", "the player's canyon");
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set("bin/engine.dll", "engine 2.0.0");
  next.Set("content/maps/canyon.bsp", "canyon");
  ApplyInterruptedAt(next, L"bin/engine.dll");

  release_.Publish(server_);
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(ReadBytes(folder_ / L"content/maps/canyon.bsp"), "the player's canyon");
  ExpectPlayersFilesKept();
}

TEST_F(InterruptedApplyTest, TwoInterruptedAppliesInARowStillLeaveNothingBehind) {
  TestRelease second = release_;
  second.SetVersion("2.0.0");
  second.Set("content/maps/canyon.bsp", "canyon");
  second.Set("StarfoldAscend.exe", "MZ 2.0.0");
  ApplyInterruptedAt(second, L"StarfoldAscend.exe");

  // Another release, interrupted as well, that never touches the canyon map.
  TestRelease third = release_;
  third.SetVersion("3.0.0");
  third.Set("bin/extra.dll", "extra");
  third.Set("StarfoldAscend.exe", "MZ 3.0.0");
  ApplyInterruptedAt(third, L"StarfoldAscend.exe");
  ASSERT_TRUE(fs::exists(folder_ / L"content/maps/canyon.bsp"));

  release_.Publish(server_);
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L"content/maps/canyon.bsp"));
  EXPECT_FALSE(fs::exists(folder_ / L"bin/extra.dll"));
  ExpectPlayersFilesKept();
}

}  // namespace
}  // namespace vexa
