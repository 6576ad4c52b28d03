// Synchronize with the check that trusts what it recorded (SyncServices::fastCheck): what a check
// reads (every byte the compare phase hashes, counted through SyncServices::checkHashed), when
// it must read everything, and that a launcher without the setting reads and writes nothing new.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/state_files.h"
#include "engine/built_in_fast_check.h"
#include "engine/synchronize.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/held_file.h"
#include "tests/support/kept_time.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TestRelease;
using test::WriteBytes;

constexpr char FastMap[] = "content/maps/outpost.bsp";
constexpr char FastSound[] = "content/sound/ambience.vpk";

class FastCheckTest : public test::SyncFixture {
 protected:
  FastCheckTest() : SyncFixture("1.0.0", L"Fast Check") {
    release_.Set(FastMap, std::string(300000, 'o'));
    release_.Set(FastSound, std::string(700000, 'a'));
    release_.Publish(server_);
    services_.fastCheck.enabled = true;
    services_.clock = [this] { return now_; };
    services_.checkHashed = [this](const std::string&, uint64_t bytes) { hashed_ += bytes; };
  }

  struct Outcome {
    uint64_t updatedFiles = 0;
    uint64_t hashedBytes = 0;
  };

  // One run that must go through: the files it updated and the bytes its check read.
  Outcome Check(const fs::path& folder) {
    hashed_ = 0;
    const UpdateResult result =
        SynchronizeWith(services_, folder.wstring(), server_.BaseUrl(), cancel_, {}, UpdateMode::GameOnly);
    return Outcome{result.updatedFiles, hashed_.load()};
  }
  Outcome Check() { return Check(folder_); }

  // Installs the release and checks it once, which then trusts what the install recorded.
  void InstallAndTrust() {
    ASSERT_EQ(Check().updatedFiles, release_.files().size());
    ASSERT_EQ(Check().hashedBytes, 0u);
  }

  uint64_t now_ = 133000000000000000;
  std::atomic<uint64_t> hashed_{0};
};

TEST_F(FastCheckTest, ACheckAfterAVerifiedInstallReadsNothing) {
  const Outcome install = Check();
  EXPECT_EQ(install.updatedFiles, release_.files().size());
  EXPECT_EQ(install.hashedBytes, 0u);  // nothing there to read
  ASSERT_TRUE(fs::is_regular_file(State(L"check-record.bin")));
  for (int run = 0; run < 3; ++run) {
    const Outcome check = Check();
    EXPECT_EQ(check.updatedFiles, 0u);
    EXPECT_EQ(check.hashedBytes, 0u);
  }
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

TEST_F(FastCheckTest, TheFirstCheckWithTheSettingReadsEverythingAndTheNextOneNothing) {
  services_.fastCheck.enabled = false;
  ASSERT_EQ(Check().updatedFiles, release_.files().size());
  services_.fastCheck.enabled = true;
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  EXPECT_EQ(Check().hashedBytes, 0u);
}

TEST_F(FastCheckTest, AChangedFileIsReadAndReplaced) {
  InstallAndTrust();
  WriteBytes(folder_ / FastSound, std::string(700000, 'x'));  // the time moves on
  const Outcome check = Check();
  EXPECT_EQ(check.updatedFiles, 1u);
  EXPECT_EQ(check.hashedBytes, 700000u);
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(Check().hashedBytes, 0u);

  fs::remove(folder_ / FastMap);
  EXPECT_EQ(Check().updatedFiles, 1u);
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

// The blind spot, and what covers it: bytes changed with the time put back are trusted by the
// fast check and caught by the full check the player asks for.
TEST_F(FastCheckTest, AFileChangedWithItsTimePutBackIsCaughtOnlyByTheFullCheck) {
  InstallAndTrust();
  test::OverwriteKeepingTime(folder_ / FastSound, std::string(700000, 'x'));
  const Outcome fast = Check();
  EXPECT_EQ(fast.updatedFiles, 0u);
  EXPECT_EQ(fast.hashedBytes, 0u);
  EXPECT_EQ(ReadBytes(folder_ / FastSound), std::string(700000, 'x'));

  services_.fastCheck.fullCheck = true;
  const Outcome full = Check();
  EXPECT_EQ(full.updatedFiles, 1u);
  EXPECT_EQ(full.hashedBytes, release_.TotalBytes());
  EXPECT_TRUE(release_.InstalledIn(folder_));
  services_.fastCheck.fullCheck = false;
  EXPECT_EQ(Check().hashedBytes, 0u);
}

TEST_F(FastCheckTest, AnOlderVersionIsFetchedWithoutBeingRead) {
  InstallAndTrust();
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set(FastMap, std::string(300000, 'n'));  // same size, other bytes
  next.Set(FastSound, std::string(500000, 'm'));
  next.Publish(server_);
  const Outcome update = Check();
  EXPECT_EQ(update.updatedFiles, 2u);
  EXPECT_EQ(update.hashedBytes, 0u);
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_EQ(Check().hashedBytes, 0u);
}

// What a run stopped anywhere leaves (the marker of an apply under way, the files an apply may
// have put in place, staged files, or no record because the apply had begun): the next run reads
// every file, and the one after it trusts its record again.
TEST_F(FastCheckTest, WhatAnUnfinishedRunLeavesMakesTheNextOneReadEverything) {
  struct FastCheckLeftover {
    const char* name;
    std::function<void()> leave;
  };
  const std::vector<FastCheckLeftover> leftovers = {
      {"pending marker", [&] { WriteBytes(State(L"pending"), "update in progress\n"); }},
      {"pending-files record", [&] { WriteBytes(State(L"pending-files.json"), "[]"); }},
      {"staged file", [&] { WriteBytes(State(L"staging") / L"content" / L"maps" / L"outpost.bsp", "part"); }},
      {"empty staging folder", [&] { fs::create_directories(State(L"staging")); }},
      {"no record", [&] { fs::remove(State(L"check-record.bin")); }},
      {"damaged record", [&] {
         std::string bytes = ReadBytes(State(L"check-record.bin"));
         bytes.pop_back();
         WriteBytes(State(L"check-record.bin"), bytes);
       }},
  };
  InstallAndTrust();
  for (const FastCheckLeftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.name);
    leftover.leave();
    const Outcome next = Check();
    EXPECT_EQ(next.updatedFiles, 0u);
    EXPECT_EQ(next.hashedBytes, release_.TotalBytes());
    EXPECT_EQ(Check().hashedBytes, 0u);
  }
}

TEST_F(FastCheckTest, AnUpdateStoppedAfterItsDownloadsLeavesTheNextRunReadingEverything) {
  InstallAndTrust();
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set(FastMap, std::string(300000, 'n'));
  next.Publish(server_);
  // The game starts while the files download: the run ends with them staged.
  int asked = 0;
  services_.isGameRunning = [&](const fs::path&) { return ++asked == 2; };
  EXPECT_EQ(SyncError(), "Close Starfold Ascend, then continue the update.");
  services_.isGameRunning = [](const fs::path&) { return false; };
  ASSERT_TRUE(fs::exists(State(L"staging")));

  const Outcome finish = Check();
  EXPECT_EQ(finish.updatedFiles, 1u);
  // Every file in the folder read again, the staged one's old version too.
  EXPECT_EQ(finish.hashedBytes, release_.TotalBytes());
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_EQ(Check().hashedBytes, 0u);
}

TEST_F(FastCheckTest, AnApplyStoppedHalfWayLeavesTheNextRunReadingEverything) {
  InstallAndTrust();
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set(FastMap, std::string(300000, 'n'));
  next.Set(FastSound, std::string(700000, 'n'));
  next.Publish(server_);
  // The game holds the sound from the moment the downloads are done: the map moves, the sound not.
  std::unique_ptr<test::HeldFile> held;
  int asked = 0;
  services_.isGameRunning = [&](const fs::path&) {
    if (++asked == 2) held = std::make_unique<test::HeldFile>(folder_ / FastSound);
    return false;
  };
  EXPECT_TRUE(SyncError().starts_with("Unable to replace a game or launcher file."));
  held.reset();
  services_.isGameRunning = [](const fs::path&) { return false; };
  ASSERT_TRUE(fs::exists(State(L"pending")));
  EXPECT_FALSE(fs::exists(State(L"check-record.bin")));

  const Outcome finish = Check();
  EXPECT_EQ(finish.hashedBytes, next.TotalBytes());  // the moved map, the old sound, the rest
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_EQ(Check().hashedBytes, 0u);
}

TEST_F(FastCheckTest, ARecordFromAnotherFolderIsNotTrusted) {
  InstallAndTrust();
  const fs::path other = temp_ / L"Other";
  ASSERT_EQ(Check(other).updatedFiles, release_.files().size());
  ASSERT_EQ(Check(other).hashedBytes, 0u);

  // This folder's record in the other one.
  WriteBytes(other / L".vexa-launcher" / L"check-record.bin", ReadBytes(State(L"check-record.bin")));
  EXPECT_EQ(Check(other).hashedBytes, release_.TotalBytes());
  EXPECT_EQ(Check(other).hashedBytes, 0u);

  // The whole folder copied, its record with it.
  const fs::path copy = temp_ / L"Copy";
  fs::copy(folder_, copy, fs::copy_options::recursive);
  EXPECT_EQ(Check(copy).hashedBytes, release_.TotalBytes());

  // The folder moved away, and a folder made anew at its path from the copy, with the record
  // written for this path. (The moved folder keeps its files, so none of their identities is
  // given to another file meanwhile.)
  const std::string record = ReadBytes(State(L"check-record.bin"));
  const fs::path moved = temp_ / L"Moved";
  fs::rename(folder_, moved);
  fs::copy(copy, folder_, fs::copy_options::recursive);
  WriteBytes(State(L"check-record.bin"), record);
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  EXPECT_EQ(Check().hashedBytes, 0u);
  EXPECT_EQ(Check(moved).hashedBytes, release_.TotalBytes());
}

TEST_F(FastCheckTest, TheSixteenthCheckAfterAFullOneReadsEverything) {
  ASSERT_EQ(Check().updatedFiles, release_.files().size());  // the install counts as a full check
  for (int check = 1; check <= 15; ++check) {
    SCOPED_TRACE(check);
    ASSERT_EQ(Check().hashedBytes, 0u);
  }
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  EXPECT_EQ(Check().hashedBytes, 0u);
}

TEST_F(FastCheckTest, ACheckThirtyDaysAfterTheLastFullOneReadsEverything) {
  InstallAndTrust();
  now_ += 29 * FileTimePerDay;
  EXPECT_EQ(Check().hashedBytes, 0u);
  now_ += FileTimePerDay;
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  EXPECT_EQ(Check().hashedBytes, 0u);
  now_ -= 2 * FileTimePerDay;  // a clock set back
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
}

TEST_F(FastCheckTest, WithoutTheSettingNoRecordIsWrittenOrRead) {
  EXPECT_FALSE(FastCheckBuiltIn());
  EXPECT_FALSE(ProductSyncServices().fastCheck.enabled);
  services_.fastCheck.enabled = false;
  ASSERT_EQ(Check().updatedFiles, release_.files().size());
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  EXPECT_FALSE(fs::exists(State(L"check-record.bin")));
  EXPECT_FALSE(fs::exists(State(L"chunk-maps")));

  // A record left by a launcher with the setting is neither trusted nor touched.
  services_.fastCheck.enabled = true;
  EXPECT_EQ(Check().hashedBytes, release_.TotalBytes());
  const std::string record = ReadBytes(State(L"check-record.bin"));
  test::OverwriteKeepingTime(folder_ / FastSound, std::string(700000, 'x'));
  services_.fastCheck.enabled = false;
  const auto before = test::FolderSnapshot(folder_ / L".vexa-launcher");
  const Outcome check = Check();
  EXPECT_EQ(check.updatedFiles, 1u);
  EXPECT_EQ(check.hashedBytes, release_.TotalBytes());
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(ReadBytes(State(L"check-record.bin")), record);
  EXPECT_EQ(test::FolderSnapshot(folder_ / L".vexa-launcher"), before);
}

}  // namespace
}  // namespace vexa
