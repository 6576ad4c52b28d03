// The apply stage on complete runs: moves, obsolete files, the record, the marker, staging.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/engine/apply_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::HeldFile;
using test::MakeRelease;
using test::ReadBytes;
using test::WriteBytes;

// Runs the apply stage on real files and checks what it leaves behind. A test describes the
// releases with MakeRelease, writes local files, stages new content, applies, then reads back the
// files, the record, the marker and the staging folder. Some tests make one step fail, with a held
// file or a file in a folder's place, and the state left shows the order: marker, moves, removals,
// record. The last two call ReplaceFileByMove directly. This text stops before the error number,
// so it is compared as a prefix.
constexpr char ReplaceMessage[] = "Unable to replace a game or launcher file. Close the game and try again (Windows error ";

// Exact bytes, with a carriage return and UTF-8 that no parser may normalise.
constexpr char ReleaseText[] = "{\"schema\": 2,\r\n \"version\": \"2.0 \xc3\xa9t\xc3\xa9\"}\n";

// TEST_F names the suite after its fixture class, hence the empty subclass.
class ApplyStage : public test::ApplyTest {};

TEST_F(ApplyStage, FreshInstallMovesEveryStagedFileAndRecordsTheRelease) {
  // MakeRelease lowers the case of the keys but keeps each path as written, so Engine.dll is
  // staged and installed under its mixed-case name.
  const Release release = MakeRelease({"StarfoldAscend.exe", "bin/x64/Engine.dll", "content/maps/a b.bsp"});
  const auto updates = Stage(release, {{"StarfoldAscend.exe", "exe 2"},
                                       {"bin/x64/Engine.dll", "engine 2"},
                                       {"content/maps/a b.bsp", "map 2"}});
  // This file belongs to no update in the list; it has to disappear with the staging folder as a
  // whole.
  WriteBytes(staging_ / L".ranges" / L"content" / L"big.vpk.json", "{}");

  // Without a previous release there is no older list to compare with, so nothing counts as
  // obsolete.
  Apply(release, std::nullopt, updates, ReleaseText);

  EXPECT_EQ(Read("StarfoldAscend.exe"), "exe 2");
  EXPECT_EQ(Read("bin/x64/Engine.dll"), "engine 2");
  EXPECT_EQ(Read("content/maps/a b.bsp"), "map 2");
  EXPECT_EQ(Record(), ReleaseText);
  EXPECT_FALSE(MarkerExists());
  EXPECT_FALSE(fs::exists(staging_));
  std::vector<fs::path> state;
  for (const auto& entry : fs::directory_iterator(state_)) state.push_back(entry.path().filename());
  EXPECT_EQ(state, std::vector<fs::path>{L"installed.json"}) << "no temporary file or marker is left";
}

TEST_F(ApplyStage, UpdateReplacesChangedFilesAndLeavesEverythingElse) {
  const Release previous = MakeRelease({"StarfoldAscend.exe", "bin/engine.dll", "cfg/autoexec.cfg"});
  // Both releases list the same paths, so nothing is obsolete, and the one staged file is the only
  // change expected.
  const Release release = MakeRelease({"StarfoldAscend.exe", "bin/engine.dll", "cfg/autoexec.cfg"});
  WriteBytes(Local("StarfoldAscend.exe"), "exe 1");
  WriteBytes(Local("bin/engine.dll"), "engine 1");
  WriteBytes(Local("cfg/autoexec.cfg"), "bind w +forward");
  // These three files are in neither release, so the apply has no claim on them.
  WriteBytes(Local("notes.txt"), "mine");
  WriteBytes(Local("cfg/video.cfg"), "mine too");
  WriteBytes(Local("save/slot1.sav"), "progress");
  const auto updates = Stage(release, {{"bin/engine.dll", "engine 2"}});

  Apply(release, previous, updates, ReleaseText);

  EXPECT_EQ(Read("bin/engine.dll"), "engine 2");
  EXPECT_EQ(Read("StarfoldAscend.exe"), "exe 1");
  EXPECT_EQ(Read("cfg/autoexec.cfg"), "bind w +forward");
  EXPECT_EQ(Read("notes.txt"), "mine");
  EXPECT_EQ(Read("cfg/video.cfg"), "mine too");
  EXPECT_EQ(Read("save/slot1.sav"), "progress");
  EXPECT_EQ(Record(), ReleaseText);
  EXPECT_FALSE(MarkerExists());
  EXPECT_FALSE(fs::exists(staging_));
}

TEST_F(ApplyStage, DroppedFilesAreRemovedExceptTheUsersConfiguration) {
  // Eight old paths against two new ones. Bin/Renamed.DLL and bin/renamed.dll share the key
  // bin/renamed.dll, so that file is still listed. Under cfg, old.rc goes, while autoexec.cfg,
  // stats.txt and maplist.txt stay as the player's configuration.
  const Release previous = MakeRelease({"bin/engine.dll", "bin/legacy/old.dll", "Bin/Renamed.DLL", "cfg/old.rc",
                                        "cfg/autoexec.cfg", "cfg/stats.txt", "cfg/maplist.txt", "content/old.vpk"});
  const Release release = MakeRelease({"bin/engine.dll", "bin/renamed.dll"});
  for (const auto& [key, entry] : previous.entries) WriteBytes(Local(entry.path), "old " + entry.path);
  WriteBytes(Local("notes.txt"), "mine");

  Apply(release, previous, {}, ReleaseText);

  EXPECT_FALSE(Has("bin/legacy/old.dll"));
  EXPECT_TRUE(fs::is_directory(Local("bin/legacy"))) << "emptied folders stay";
  EXPECT_FALSE(Has("cfg/old.rc"));
  EXPECT_FALSE(Has("content/old.vpk"));
  EXPECT_EQ(Read("bin/engine.dll"), "old bin/engine.dll");
  // Windows ignores letter case in file names, so the new spelling opens the old file. Nothing was
  // staged for it, so its content is unchanged.
  EXPECT_EQ(Read("bin/renamed.dll"), "old Bin/Renamed.DLL") << "only the letter case of its path changed";
  EXPECT_EQ(Read("cfg/autoexec.cfg"), "old cfg/autoexec.cfg");
  EXPECT_EQ(Read("cfg/stats.txt"), "old cfg/stats.txt");
  EXPECT_EQ(Read("cfg/maplist.txt"), "old cfg/maplist.txt");
  EXPECT_EQ(Read("notes.txt"), "mine");
  EXPECT_EQ(Record(), ReleaseText);
  EXPECT_FALSE(MarkerExists());
}

TEST_F(ApplyStage, ObsoleteFileAlreadyGoneOrNowAFolderIsLeftAlone) {
  // Both dropped paths lack a file to delete: bin/deleted.dll is not created here, and
  // content/maps.vpk becomes a folder below. Neither may stop the run before the record is
  // written.
  const Release previous = MakeRelease({"bin/engine.dll", "bin/deleted.dll", "content/maps.vpk"});
  const Release release = MakeRelease({"bin/engine.dll"});
  WriteBytes(Local("bin/engine.dll"), "engine");
  WriteBytes(Local("content/maps.vpk/inside.bsp"), "a folder took the file's place");

  Apply(release, previous, {}, ReleaseText);

  EXPECT_EQ(Read("content/maps.vpk/inside.bsp"), "a folder took the file's place");
  EXPECT_EQ(Record(), ReleaseText);
  EXPECT_FALSE(MarkerExists());
}

TEST_F(ApplyStage, RunWithNothingToChangeRewritesTheRecordAndCleansUp) {
  const Release release = MakeRelease({"bin/engine.dll"});
  WriteBytes(Local("bin/engine.dll"), "engine");
  // Leftovers of an earlier run: an outdated record, a marker and staged files that no update
  // refers to.
  WriteBytes(state_ / L"installed.json", "{\"older\": true}");
  WriteBytes(state_ / L"pending", "update in progress\n");
  WriteBytes(staging_ / L"bin" / L"stale.dll", "left from another release");
  WriteBytes(staging_ / L".ranges" / L"x.json", "{}");

  // The same release on both sides and no updates means no move or removal, yet the record must be
  // rewritten and the old marker and staging folder removed.
  Apply(release, release, {}, ReleaseText);

  EXPECT_EQ(Record(), ReleaseText);
  EXPECT_FALSE(MarkerExists());
  EXPECT_FALSE(fs::exists(staging_));
  EXPECT_EQ(Read("bin/engine.dll"), "engine");
}

// Whether the marker is written shows only while the run is under way: the record write is
// made to fail, which stops the run right after the moves and removals.
TEST_F(ApplyStage, MarkerIsWrittenOnlyWhenSomethingChanges) {
  const struct {
    const char* name;
    bool update;
    bool obsolete;
  } cases[] = {{"nothing", false, false}, {"a move", true, false}, {"a removal", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a marker left by one cannot be seen by the next.
    test::TempDir temp;
    const Release release = MakeRelease({"bin/engine.dll"});
    const Release previous = MakeRelease({"bin/engine.dll", "bin/old.dll"});
    const fs::path state = temp / L".vexa-launcher";
    // The record must exist beforehand, as it is the file held open below to make its replacement
    // fail.
    WriteBytes(state / L"installed.json", "old record");
    WriteBytes(temp / L"bin" / L"engine.dll", "engine 1");
    std::vector<FileUpdate> updates;
    if (c.update) {
      WriteBytes(state / L"staging" / L"bin" / L"engine.dll", "engine 2");
      updates.push_back({&release.entries.at("bin/engine.dll"), temp / L"bin" / L"engine.dll",
                         state / L"staging" / L"bin" / L"engine.dll"});
    }
    HeldFile record(state / L"installed.json");
    try {
      // Called directly because the fixture's Apply is tied to the fixture's own folders.
      ApplyStagedRelease(temp.path(), state, state / L"staging", release,
                         c.obsolete ? std::optional<Release>(previous) : std::nullopt, updates, ReleaseText);
      ADD_FAILURE() << "the record could be written";
    } catch (const std::runtime_error& error) {
      // The record is put in place by the same kind of replacement as a game file, so its failure
      // carries the same message.
      EXPECT_TRUE(std::string(error.what()).starts_with(ReplaceMessage)) << error.what();
    }
    // Either kind of change alone calls for the marker: false for "nothing", true for "a move" and
    // for "a removal".
    const bool changes = c.update || c.obsolete;
    ASSERT_EQ(fs::exists(state / L"pending"), changes);
    if (changes) {
      // Compares exactly 19 bytes, line feed included, so a carriage return added on writing would
      // fail here.
      EXPECT_EQ(ReadBytes(state / L"pending"), std::string("update in progress\n", 19));
    }
    record.Release();
    EXPECT_EQ(ReadBytes(state / L"installed.json"), "old record");
  }
}

TEST_F(ApplyStage, FileWhereTheReleaseNeedsAFolderFailsBeforeAnyRemoval) {
  // content/maps is itself obsolete, and deleting it first would clear the way for the new folder.
  // Moves come before removals, though, so the file is still there when content/maps/a.bsp needs a
  // folder of that name.
  const Release previous = MakeRelease({"content/maps", "bin/old.dll"});
  const Release release = MakeRelease({"content/maps/a.bsp"});
  WriteBytes(Local("content/maps"), "a file");
  WriteBytes(Local("bin/old.dll"), "old");
  const auto updates = Stage(release, {{"content/maps/a.bsp", "map"}});

  try {
    Apply(release, previous, updates, ReleaseText);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& error) {
    // The failure arises in making the folder, not in replacing a file, so it is a
    // filesystem_error with a different text from ReplaceMessage.
    EXPECT_TRUE(DescribeError(error).starts_with(L"Windows could not access a game file (error "));
  }
  EXPECT_EQ(Read("content/maps"), "a file");
  EXPECT_EQ(Read("bin/old.dll"), "old");
  // The staged copy and the marker both survive, so a later run can find the unfinished update and
  // still has its content.
  EXPECT_EQ(ReadBytes(Staged("content/maps/a.bsp")), "map");
  EXPECT_TRUE(MarkerExists());
  // No record was written beforehand, so its absence shows that the run stopped before that step.
  EXPECT_FALSE(fs::exists(state_ / L"installed.json"));
}

TEST_F(ApplyStage, ReplaceFileMovesTheSourceOntoTheTarget) {
  WriteBytes(Staged("bin/engine.dll"), "new");
  WriteBytes(Local("bin/engine.dll"), "old");
  ReplaceFileByMove(Staged("bin/engine.dll"), Local("bin/engine.dll"));
  EXPECT_EQ(Read("bin/engine.dll"), "new");
  EXPECT_FALSE(fs::exists(Staged("bin/engine.dll")));

  // Here the target does not exist yet, so the move has nothing to replace; its folder is already
  // there from the engine.dll write.
  WriteBytes(Staged("bin/client.dll"), "first");
  ReplaceFileByMove(Staged("bin/client.dll"), Local("bin/client.dll"));
  EXPECT_EQ(Read("bin/client.dll"), "first");
}

TEST_F(ApplyStage, ReplaceFileFailuresCarryTheWindowsError) {
  WriteBytes(Staged("bin/engine.dll"), "new");
  WriteBytes(Local("bin/engine.dll"), "old");
  const struct {
    const char* name;
    fs::path source;
    bool holdTarget;
    // The text must end with this value followed by a closing bracket and full stop: "2" requires
    // "2).", while an empty value checks the punctuation alone.
    std::string error;  // the Windows error, when it is certain
  } cases[] = {
      {"missing source", Staged("bin/missing.dll"), false, "2"},
      {"target in use", Staged("bin/engine.dll"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled only in the case that needs the target held, and emptied before the target is read
    // back.
    std::optional<HeldFile> held;
    if (c.holdTarget) held.emplace(Local("bin/engine.dll"));
    try {
      ReplaceFileByMove(c.source, Local("bin/engine.dll"));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_TRUE(text.starts_with(ReplaceMessage)) << text;
      EXPECT_TRUE(text.ends_with(c.error + ").")) << text;
    }
    held.reset();
    // A failed replacement must leave the old target whole, whether the source was missing or the
    // target was in use.
    EXPECT_EQ(Read("bin/engine.dll"), "old");
  }
  // The source also outlives the failed move, so the replacement can be tried again.
  EXPECT_EQ(ReadBytes(Staged("bin/engine.dll")), "new");
}

}  // namespace
}  // namespace vexa
