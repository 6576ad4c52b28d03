// build: the release folder a launcher fetches from, the serial rule, and what is refused before
// anything is written (symbolic links, files that change while read, occupied folders).
#include "tools/publish/release/release_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/text.h"
#include "publish_test_support.h"
#include "tools/publish/release/file_hashing.h"

namespace vexa::publish {
namespace {

using namespace test;

// Gives each test its own temporary folder with a typical game folder in it. The release path is
// only named here, not created, so a test that needs it to exist beforehand makes it itself.
class Build : public testing::Test {
 protected:
  void SetUp() override { MakeGameFolder(game, TypicalGameFiles()); }

  // Nothing of a refused build is left: no release folder, no partial folder beside it.
  void ExpectNothingWritten() {
    EXPECT_FALSE(fs::exists(release));
    // Looks only at the direct neighbours of the release folder, and finds ".partial-" anywhere in
    // a name. A build that kept its partial folder elsewhere would escape this check.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
    }
  }

  // Must stay declared before game and release: members are initialised in the order of
  // declaration, and both paths are formed from folder.
  TempFolder folder;
  fs::path game = folder / "game";
  fs::path release = folder / "release";
};

// Builds the same game folder twice, at the base and under Client/, and then compares list, copied
// files and launcher with the sources.
TEST_F(Build, EveryFileLandsWhereTheLauncherFetchesItAndTheListHoldsItsSizeAndDigest) {
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "with Client/" : "at the base");
    // The second round builds into the same path, and a build refuses a folder that already holds
    // something.
    fs::remove_all(release);
    std::vector<std::string> options = {"--serial", "1"};
    if (client) options.push_back("--client-directory");
    // A folder named with a final separator is the same folder.
    const RunResult build = BuildRelease(game, client ? release / "" : release, "2026.12.0", options);
    ASSERT_EQ(build.exitCode, 0) << build.err;

    const CheckedRelease checked = CheckReleaseList(ReadFile(release / "manifest.json"));
    EXPECT_EQ(checked.document.at("schema"), 2);
    EXPECT_EQ(checked.document.at("product"), "vexa");
    EXPECT_EQ(checked.document.at("version"), "2026.12.0");
    EXPECT_EQ(checked.serial, 1u);
    EXPECT_EQ(checked.document.contains("gameDirectory"), client);
    const auto files = TypicalGameFiles();
    // Together with the strictly rising keys and the lookups by path below, the equal count shows
    // that each source file is listed exactly once.
    ASSERT_EQ(checked.document.at("files").size(), files.size());
    std::string previousKey;
    for (const auto& file : checked.document.at("files")) {
      const std::string path = file.at("path");
      // Strictly less, so two paths that differ only in letter case would fail as well as a wrong
      // order. The comparison uses lower-cased paths because that is the order the list promises.
      EXPECT_LT(previousKey, ToLowerAscii(path)) << "the files are listed in the launcher's order";
      previousKey = ToLowerAscii(path);
      EXPECT_EQ(file.at("size"), files.at(path).size());
      EXPECT_EQ(file.at("sha256"), Sha256Of(files.at(path)));
      // Only the place of the file changes with the option: the path in the list stays free of
      // "Client/", and the prefix is added just to find the copy.
      EXPECT_EQ(ReadFile(release / (client ? "Client/" + path : path)), files.at(path)) << path;
    }
    // The server-only file is listed (and copied) but the launcher leaves it out.
    EXPECT_EQ(checked.release.entries.count("bin/dedicated.dll"), 0u);
    const std::string launcher = ReadFile(folder / "VEXA-Launcher-build.exe");
    // The launcher lies at the top of the release in both rounds, outside Client/.
    EXPECT_EQ(ReadFile(release / "VEXA-Launcher.exe"), launcher);
    EXPECT_EQ(checked.launcher.version, "1.1.1");
    EXPECT_EQ(checked.launcher.entry.size, launcher.size());
    EXPECT_EQ(checked.launcher.entry.sha256, Sha256Of(launcher));
    EXPECT_NE(build.out.find("Built release 2026.12.0 (serial 1)"), std::string::npos) << build.out;
    // Without a terminal the progress is plain lines, the last one at 100 %.
    EXPECT_NE(build.err.find("hashing 100%: 14 of 14 files"), std::string::npos) << build.err;
  }
}

TEST_F(Build, HardLinksShareTheGameFilesAndOneThreadGivesTheSameListAsMany) {
  ASSERT_EQ(BuildRelease(game, release, "1", {"--serial", "1", "--jobs", "1"}).exitCode, 0);
  const fs::path linked = folder / "linked";
  const RunResult build = BuildRelease(game, linked, "1", {"--serial", "1", "--jobs", "8", "--hard-link"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  // Compared byte for byte, so the list must not depend on the order in which eight threads
  // finish, nor on whether files are linked or copied.
  EXPECT_EQ(ReadFile(linked / "manifest.json"), ReadFile(release / "manifest.json"));
  struct stat source {};
  struct stat copy {};
  ASSERT_EQ(stat((game / "content/maps/outpost.bsp").c_str(), &source), 0);
  ASSERT_EQ(stat((linked / "content/maps/outpost.bsp").c_str(), &copy), 0);
  // The same inode number means the same file, a comparison that holds only within one file
  // system; game, linked and release share one temporary folder. The plain build must show a
  // different number, which proves that it made a copy.
  EXPECT_EQ(source.st_ino, copy.st_ino);
  ASSERT_EQ(stat((release / "content/maps/outpost.bsp").c_str(), &copy), 0);
  EXPECT_NE(source.st_ino, copy.st_ino);
}

TEST_F(Build, TheSerialIsOneAboveThePreviousReleasesOrTheOneGivenForAFirstRelease) {
  const fs::path previous = folder / "previous";
  // The parameter hides the fixture's release, so the lambda reads whichever folder it is given.
  auto serialOf = [](const fs::path& release) { return CheckReleaseList(ReadFile(release / "manifest.json")).serial; };
  ASSERT_EQ(BuildRelease(game, previous, "1", {"--serial", "41"}).exitCode, 0);
  EXPECT_EQ(serialOf(previous), 41u);

  // With no --serial the result is 41 + 1 = 42. The next build asks for 50 and gets it, so gaps
  // between serials are allowed.
  ASSERT_EQ(BuildRelease(game, release, "2", {"--previous", previous.string()}).exitCode, 0);
  EXPECT_EQ(serialOf(release), 42u);
  fs::remove_all(release);
  ASSERT_EQ(BuildRelease(game, release, "2", {"--previous", previous.string(), "--serial", "50"}).exitCode, 0);
  EXPECT_EQ(serialOf(release), 50u);
  fs::remove_all(release);

  // A previous list written before serials existed counts as serial 0.
  std::string list = ReadFile(previous / "manifest.json");
  // The erased line is 16 characters long: two spaces, 8 for the quoted name, a colon, a space, 2
  // digits, a comma and the line break. If the layout of the list changed, find would return npos
  // and erase would throw, so the test cannot pass by accident.
  list.erase(list.find("  \"serial\": 41,\n"), 16);
  WriteFile(previous / "manifest.json", list);
  ASSERT_EQ(BuildRelease(game, release, "2", {"--previous", previous.string()}).exitCode, 0);
  EXPECT_EQ(serialOf(release), 1u);
  fs::remove_all(release);

  // Puts the serial back, since the steps below need a previous release with 41 again.
  list.insert(list.find("  \"launcher\""), "  \"serial\": 41,\n");
  WriteFile(previous / "manifest.json", list);
  // The equal serial is the boundary case: 41 is refused just as 40 is, because a new serial must
  // be strictly above the old one.
  for (const std::string serial : {"41", "40"}) {
    const RunResult notAbove = BuildRelease(game, release, "2", {"--previous", previous.string(), "--serial", serial});
    EXPECT_EQ(notAbove.exitCode, 1);
    EXPECT_NE(notAbove.err.find("The serial must be above the previous release's, 41"), std::string::npos) << notAbove.err;
    ExpectNothingWritten();
  }

  // Replaces the 12 characters from the opening quote to the last digit. A negative number is
  // valid JSON, so the list still parses and is refused by the serial rule, with the value shown
  // beneath the message.
  list.replace(list.find("\"serial\": 41"), 12, "\"serial\": -3");
  WriteFile(previous / "manifest.json", list);
  const RunResult badPrevious = BuildRelease(game, release, "2", {"--previous", previous.string()});
  EXPECT_EQ(badPrevious.exitCode, 1);
  EXPECT_NE(badPrevious.err.find("The release serial is invalid.\n  serial -3"), std::string::npos)
      << badPrevious.err;
  EXPECT_EQ(BuildRelease(game, release, "2", {"--previous", (folder / "no such release").string()}).exitCode, 1);
  ExpectNothingWritten();
}

// Plants all the offenders at once, since the build is expected to name every one in a single
// answer, links first and special files after them, and not to stop at the first.
TEST_F(Build, SymbolicLinksAndSpecialFilesAreRefusedByName) {
  fs::create_directories(folder / "elsewhere");
  WriteFile(folder / "elsewhere/real.vpk", "real");
  fs::create_symlink(folder / "elsewhere/real.vpk", game / "content/linked.vpk");
  // The link to a folder is expected under its own name only; real.vpk must not show up through
  // it, which would mean the build had followed the link.
  fs::create_directory_symlink(folder / "elsewhere", game / "content/linked");
  // A pipe without a writer blocks an ordinary open for reading, so the build has to recognise it
  // by its type; a build that tried to read it would hang here.
  ASSERT_EQ(mkfifo((game / "content/pipe.vpk").c_str(), 0600), 0);
  const RunResult build = BuildRelease(game, release, "1", {"--serial", "1"});
  EXPECT_EQ(build.exitCode, 1);
  EXPECT_NE(build.err.find("Symbolic links cannot be published; put the files they point to in their place:\n"
                           "  \"content/linked\"\n  \"content/linked.vpk\"\n"
                           "Only regular files and folders can be published:\n  \"content/pipe.vpk\"\n"),
            std::string::npos)
      << build.err;
  ExpectNothingWritten();

  // fs::remove takes away the link and not its target. The game folder must be free of offenders
  // again, or the next refusal would not be about the launcher.
  fs::remove(game / "content/linked.vpk");
  fs::remove(game / "content/linked");
  fs::remove(game / "content/pipe.vpk");
  // The link leads to a regular file, so being a link is the only thing wrong with it.
  fs::create_symlink(game / "StarfoldAscend.exe", folder / "launcher-link.exe");
  const RunResult linkedLauncher = Publish({"build", game.string(), release.string(), "--version", "1", "--launcher",
                                            (folder / "launcher-link.exe").string(), "--launcher-version", "1.1.1",
                                            "--serial", "1"});
  EXPECT_EQ(linkedLauncher.exitCode, 1);
  EXPECT_NE(linkedLauncher.err.find("Symbolic links cannot be published: \"" + (folder / "launcher-link.exe").string() + "\"\n"),
            std::string::npos)
      << linkedLauncher.err;
  ExpectNothingWritten();
}

TEST_F(Build, AFileThatChangesWhileItIsReadIsRefusedAndNothingIsLeft) {
  const fs::path big = game / "content/maps/outpost.bsp";
  const std::string original = PatternBytes("outpost", 3 << 20);  // three blocks of 1 MiB
  // Each case changes the file in the middle of the read, through a hook that runs after a block.
  // The request is built by hand, so a refusal arrives as an exception and not as an exit code.
  struct Case {
    std::string name;
    Placement placement;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"grows", Placement::Copy, [&] { std::ofstream(big, std::ios::app) << "more"; }},
      {"shrinks", Placement::HardLink, [&] { fs::resize_file(big, 1000); }},
      {"is rewritten in place", Placement::Copy,
       [&] {
         // Same size; the new modification time is what shows the change.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
         // The first entry leaves the access time alone and the second sets the modification time
         // to 1234567 seconds after the epoch. The ASSERT leaves only this lambda, so the build
         // goes on even if the call fails.
         ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the full 3 MiB, because the case before has altered the file.
    WriteFile(big, original);
    BuildRequest request;
    request.gameFolder = game;
    request.releaseFolder = release;
    request.version = "1";
    request.launcherFile = game / "StarfoldAscend.exe";
    request.launcherVersion = "1.1.1";
    request.serial = 1;
    request.placement = c.placement;
    request.threads = 2;
    bool changed = false;
    request.afterBlock = [&](const fs::path& source, uint64_t) {
      // The path is compared first, so calls for other files never touch changed. The flag limits
      // the change to one time, although the hook runs again for later blocks.
      if (source == big && !changed) {  // after its first block
        changed = true;
        c.change();
      }
    };
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err, false};
    try {
      BuildRelease(request, console);
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& error) {
      // The whole text is compared: the path must be relative to the game folder, and no other
      // file may be named.
      EXPECT_EQ(std::string(error.what()), std::string(FileChangedMessage) + "\n  \"content/maps/outpost.bsp\"");
    }
    // Without this, a refusal for some other reason could pass for a detected change although the
    // hook never fired.
    EXPECT_TRUE(changed);
    ExpectNothingWritten();
  }
}

TEST_F(Build, TheReleaseFolderMustBeNewOrEmptyAndOutsideTheGameFolder) {
  fs::create_directories(release);
  ASSERT_EQ(BuildRelease(game, release, "1", {"--serial", "1"}).exitCode, 0) << "an empty folder is taken";

  // Refused although the folder holds a finished release; the serial read back below is still 1
  // and not 2, so the older list was not replaced.
  const RunResult occupied = BuildRelease(game, release, "2", {"--serial", "2"});
  EXPECT_EQ(occupied.exitCode, 1);
  EXPECT_NE(occupied.err.find("already holds something; build every release into a new folder."), std::string::npos);
  EXPECT_EQ(CheckReleaseList(ReadFile(release / "manifest.json")).serial, 1u) << "the release there is untouched";

  // A new folder inside, the game folder itself, and a path that reaches game/release only once
  // its ".." is resolved, so comparing the paths as written is not enough.
  for (const fs::path& inside : {game / "release", game, game / "content/../release"}) {
    SCOPED_TRACE(inside);
    const RunResult nested = BuildRelease(game, inside, "1", {"--serial", "1"});
    EXPECT_EQ(nested.exitCode, 1);
    EXPECT_NE(nested.err.find("The release folder cannot lie inside the game folder."), std::string::npos) << nested.err;
  }
  EXPECT_FALSE(fs::exists(game / "release"));

  const RunResult noGame = BuildRelease(folder / "missing", folder / "other", "1", {"--serial", "1"});
  EXPECT_EQ(noGame.exitCode, 1);
  EXPECT_NE(noGame.err.find("No game folder at "), std::string::npos);
}

// Every path the build names is quoted, so that a space at its end shows.
TEST_F(Build, PathsInMessagesAreQuotedSoThatASpaceAtTheEndShows) {
  const fs::path spaced = folder / "release ";
  // This build also prepares the occupied folder that the second case below relies on.
  const RunResult built = BuildRelease(game, spaced, "1", {"--serial", "1"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find("Built release 1 (serial 1) in \"" + spaced.string() + "\":\n"), std::string::npos) << built.out;
  EXPECT_NE(built.out.find("Next: vexa-publish sign \"" + spaced.string() + "\" --key <private key file>\n"), std::string::npos)
      << built.out;

  // Exists without the space, as the game folder does, so a build that trimmed its paths would
  // find both and miss the expected refusals.
  WriteFile(folder / "launcher.exe", "MZ launcher");
  struct Case {
    std::string name;
    fs::path game;
    fs::path release;
    fs::path launcher;
    std::string message;
  };
  for (const Case& c : {
           Case{"no game folder", folder / "game ", release, folder / "launcher.exe",
                "No game folder at \"" + (folder / "game ").string() + "\"."},
           Case{"an occupied release folder", game, spaced, folder / "launcher.exe",
                "The release folder \"" + spaced.string() + "\" already holds something; build every release into a new folder."},
           Case{"no launcher build", game, release, folder / "launcher.exe ",
                "No launcher build at \"" + (folder / "launcher.exe ").string() + "\"."},
       }) {
    SCOPED_TRACE(c.name);
    const RunResult build = Publish({"build", c.game.string(), c.release.string(), "--version", "2", "--launcher",
                                     c.launcher.string(), "--launcher-version", "1.1.1", "--serial", "2"});
    EXPECT_EQ(build.exitCode, 1);
    // Compared in full, so no progress line may come before the message: these refusals are due
    // before any hashing starts.
    EXPECT_EQ(build.err, "vexa-publish build: " + c.message + "\n");
  }
  ExpectNothingWritten();
}

}  // namespace
}  // namespace vexa::publish
