// The apply stage interrupted at each step, then run again as the next synchronisation would:
// the folder is always completed and nothing the user had is lost.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/apply_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::HeldFile;
using test::MakeRelease;
using test::ReadBytes;
using test::WriteBytes;

constexpr char OldText[] = "{\"version\": \"1.0\"}";
constexpr char NewText[] = "{\"version\": \"2.0\"}";
constexpr char Marker[] = "update in progress\n";

// Release 1 installed; release 2 changes three files, adds one, drops two and stops listing
// a configuration file the user keeps. The user also has files of their own.
class ApplyInterrupted : public test::ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    for (const auto& [key, entry] : previous_.entries) WriteBytes(Local(entry.path), "1 " + entry.path);
    WriteBytes(state_ / L"installed.json", OldText);
    WriteBytes(Local("cfg/video.cfg"), "user settings");
    WriteBytes(Local("save/slot1.sav"), "user progress");
    updates_ = Stage(release_, {{"StarfoldAscend.exe", "2 exe"},
                                {"bin/client.dll", "2 client"},
                                {"bin/engine.dll", "2 engine"},
                                {"content/new.vpk", "2 new"}});
  }

  void ExpectUserFilesKept() const {
    EXPECT_EQ(Read("cfg/video.cfg"), "user settings");
    EXPECT_EQ(Read("save/slot1.sav"), "user progress");
    EXPECT_EQ(Read("cfg/autoexec.cfg"), "1 cfg/autoexec.cfg");
  }

  void ExpectMarker() const {
    ASSERT_TRUE(MarkerExists());
    EXPECT_EQ(ReadBytes(state_ / L"pending"), std::string(Marker, 19));
  }

  // The finished state, whatever was interrupted before.
  void ExpectComplete() const {
    EXPECT_EQ(Read("StarfoldAscend.exe"), "2 exe");
    EXPECT_EQ(Read("bin/client.dll"), "2 client");
    EXPECT_EQ(Read("bin/engine.dll"), "2 engine");
    EXPECT_EQ(Read("content/new.vpk"), "2 new");
    EXPECT_EQ(Read("bin/kept.dll"), "1 bin/kept.dll");
    EXPECT_FALSE(Has("bin/old.dll"));
    EXPECT_FALSE(Has("content/old.vpk"));
    EXPECT_EQ(Record(), NewText);
    EXPECT_FALSE(MarkerExists());
    EXPECT_FALSE(fs::exists(staging_));
    ExpectUserFilesKept();
  }

  // The next run: the record names the previous release until it is rewritten, and the update
  // list holds only files whose local copy is not yet the staged one.
  void ApplyAgain() {
    const std::optional<Release> installed =
        Record() == NewText ? std::optional<Release>(release_) : std::optional<Release>(previous_);
    Apply(release_, installed, StillDiffering(updates_), NewText);
  }

  const Release previous_ = MakeRelease({"StarfoldAscend.exe", "bin/client.dll", "bin/engine.dll", "bin/kept.dll",
                                         "bin/old.dll", "cfg/autoexec.cfg", "content/old.vpk"});
  const Release release_ = MakeRelease({"StarfoldAscend.exe", "bin/client.dll", "bin/engine.dll", "bin/kept.dll",
                                        "content/new.vpk"});
  std::vector<FileUpdate> updates_;
};

TEST_F(ApplyInterrupted, UninterruptedRunCompletes) {
  Apply(release_, previous_, updates_, NewText);
  ExpectComplete();
}

TEST_F(ApplyInterrupted, BeforeTheMarkerNothingChanges) {
  // The marker's temporary file cannot be created (as on a full disk).
  const fs::path temporary = state_ / (L"pending." + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  WriteBytes(temporary, "");
  HeldFile blocker(temporary);
  EXPECT_THROW(Apply(release_, previous_, updates_, NewText), std::runtime_error);
  blocker.Release();
  fs::remove(temporary);

  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(Read("bin/engine.dll"), "1 bin/engine.dll");
  EXPECT_TRUE(Has("bin/old.dll"));
  EXPECT_EQ(Record(), OldText);
  for (const FileUpdate& update : updates_) EXPECT_TRUE(fs::exists(update.stagedPath));

  ApplyAgain();
  ExpectComplete();
}

TEST_F(ApplyInterrupted, DuringTheMovesTheMovedStayAndTheRestStayStaged) {
  // In order: bin/client.dll, bin/engine.dll, content/new.vpk, starfoldascend.exe. The game
  // holds the second.
  HeldFile game(Local("bin/engine.dll"));
  try {
    Apply(release_, previous_, updates_, NewText);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(std::string(error.what())
                    .starts_with("Unable to replace a game or launcher file. Close the game and try again (Windows error "))
        << error.what();
  }
  game.Release();

  EXPECT_EQ(Read("bin/client.dll"), "2 client");
  EXPECT_FALSE(fs::exists(Staged("bin/client.dll")));
  EXPECT_EQ(Read("bin/engine.dll"), "1 bin/engine.dll");
  EXPECT_EQ(Read("StarfoldAscend.exe"), "1 StarfoldAscend.exe");
  EXPECT_FALSE(Has("content/new.vpk"));
  EXPECT_EQ(ReadBytes(Staged("bin/engine.dll")), "2 engine");
  EXPECT_EQ(ReadBytes(Staged("content/new.vpk")), "2 new");
  EXPECT_EQ(ReadBytes(Staged("StarfoldAscend.exe")), "2 exe");
  EXPECT_TRUE(Has("bin/old.dll")) << "no removal before every move is done";
  EXPECT_EQ(Record(), OldText);
  ExpectMarker();
  ExpectUserFilesKept();

  ASSERT_EQ(StillDiffering(updates_).size(), 3u);
  ApplyAgain();
  ExpectComplete();
}

TEST_F(ApplyInterrupted, DuringTheRemovalsTheSameObsoleteFilesAreRemovedNextTime) {
  // Obsolete files in order: bin/old.dll, content/old.vpk. The second is held.
  HeldFile holder(Local("content/old.vpk"));
  EXPECT_THROW(Apply(release_, previous_, updates_, NewText), fs::filesystem_error);
  holder.Release();

  EXPECT_EQ(Read("content/new.vpk"), "2 new");
  EXPECT_FALSE(Has("bin/old.dll"));
  EXPECT_TRUE(Has("content/old.vpk"));
  EXPECT_EQ(Record(), OldText);
  ExpectMarker();
  ExpectUserFilesKept();

  ASSERT_TRUE(StillDiffering(updates_).empty());
  ApplyAgain();
  ExpectComplete();
}

TEST_F(ApplyInterrupted, BetweenRecordAndMarkerRemovalTheStaleMarkerGoesNextTime) {
  // A completed apply whose marker removal failed: record new, marker present.
  Apply(release_, previous_, updates_, NewText);
  WriteBytes(state_ / L"pending", Marker);
  {
    HeldFile holder(state_ / L"pending");
    EXPECT_THROW(Apply(release_, release_, {}, NewText), fs::filesystem_error);
  }
  EXPECT_EQ(Record(), NewText);
  ExpectMarker();

  ApplyAgain();
  ExpectComplete();
}

TEST_F(ApplyInterrupted, DuringStagingRemovalTheRestGoesNextTime) {
  WriteBytes(staging_ / L".ranges" / L"content" / L"huge.vpk.json", "{}");
  WriteBytes(staging_ / L"content" / L"huge.vpk", "partial");
  {
    HeldFile holder(staging_ / L"content" / L"huge.vpk");
    EXPECT_THROW(Apply(release_, previous_, updates_, NewText), std::exception);
  }
  EXPECT_EQ(Record(), NewText);
  EXPECT_FALSE(MarkerExists());
  EXPECT_TRUE(fs::exists(staging_ / L"content" / L"huge.vpk"));

  ApplyAgain();
  ExpectComplete();
}

}  // namespace
}  // namespace vexa
