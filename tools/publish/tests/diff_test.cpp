// diff (and build --previous): the files added, changed and removed, and what a player on the
// previous release downloads, counted as the launcher counts its own update.
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback_server.h"
#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;

// Each test starts with two game folders on disk and the older one already built as a release with
// serial 7. The newer release is only a path until the test builds it, so a test can choose its
// own version, serial and options for it.
class Diff : public testing::Test {
 protected:
  // The newer game is a copy of the older one with single edits, so whatever is not edited here
  // has equal bytes on both sides and must not show up in a diff. A failed assertion in here keeps
  // the test body from running.
  void SetUp() override {
    older = TypicalGameFiles();
    older["content/maps/tutorial.bsp"] = PatternBytes("tutorial", 3000);
    newer = older;
    newer.erase("content/maps/tutorial.bsp");                         // removed
    // Both size and contents differ from the older map, which has 300000 bytes. The diff counts
    // the whole new file, 250000 bytes or 244.1 KiB, not the difference between the two.
    newer["content/maps/outpost.bsp"] = PatternBytes("outpost 2", 250000);  // changed
    newer["content/maps/canyon.bsp"] = PatternBytes("canyon", 4000);       // added
    newer["cfg/new.cfg"] = "// a new configuration file";                 // added: players have none yet
    newer["bin/dedicated.dll"] = "server only, rebuilt";                 // server-only: never fetched
    newer["cfg/autoexec.cfg"] = "// new defaults";                       // players keep their own
    MakeGameFolder(folder / "web/vexa/older-game", older);
    MakeGameFolder(folder / "web/vexa/newer-game", newer);
    // The serial is fixed because the expected summary names it: a later build with --previous and
    // no --serial of its own is expected to come out as serial 8.
    ASSERT_EQ(BuildRelease(folder / "web/vexa/older-game", olderRelease, "2026.1", {"--serial", "7", "--client-directory"}).exitCode, 0);
  }

  // Must stay declared before the two release paths: their initialisers use it, and members are
  // initialised in the order of declaration. It is also destroyed after them.
  TempFolder folder;
  std::map<std::string, std::string> older;
  std::map<std::string, std::string> newer;
  // Both releases lie below web, which the tests use as the server's root, so the same release is
  // reachable as a folder and as the URL path /vexa/1/ or /vexa/2/.
  fs::path olderRelease = folder / "web/vexa/1";
  fs::path newerRelease = folder / "web/vexa/2";
};

TEST_F(Diff, TheFiguresAreWhatAPlayerOnThePreviousReleaseDownloads) {
  LoopbackServer server(folder / "web");
  const RunResult build = BuildRelease(folder / "web/vexa/newer-game", newerRelease, "2026.2",
                                       {"--previous", server.Url("/vexa/1/"), "--client-directory"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  // Only three files count: 250000 + 4000 + 27 = 254027 bytes, which the summary rounds to 248.1
  // KiB. The rebuilt server file and the changed autoexec.cfg are listed as changed but add
  // nothing to the download.
  const uint64_t expectedBytes = 250000 + 4000 + newer["cfg/new.cfg"].size();
  // The list is in path order with added, changed and removed files mixed. Added and changed files
  // show their new size and removed files their old one: tutorial.bsp had 3000 bytes, so 2.9 KiB.
  const std::string summary =
      "Changes from release 2026.1 (serial 7) to 2026.2 (serial 8):\n"
      "  changed  bin/dedicated.dll (20 B, server only: players never fetch it)\n"
      "  changed  cfg/autoexec.cfg (15 B, a configuration file players keep their own copy of)\n"
      "  added    cfg/new.cfg (27 B)\n"
      "  added    content/maps/canyon.bsp (3.9 KiB)\n"
      "  changed  content/maps/outpost.bsp (244.1 KiB)\n"
      "  removed  content/maps/tutorial.bsp (2.9 KiB)\n"
      "2 files added, 3 changed, 1 removed.\n"
      "A player on 2026.1 downloads 3 files, 248.1 KiB (" + std::to_string(expectedBytes) + " bytes).\n"
      "The launcher stays at 1.1.1.\n"
      "The new release has content names: launchers that read them fetch its files and launcher build from "
      "objects/<sha256>, older launchers from the paths.\n"
      "predicted: version=2026.2, updatedFiles=3, downloadedBytes=" + std::to_string(expectedBytes) + "\n";
  // The build prints more than the summary, so it is searched for here, while the output of diff
  // below has to equal it exactly.
  EXPECT_NE(build.out.find(summary), std::string::npos) << build.out;

  // diff prints the same, from folders and from base URLs alike.
  const RunResult folders = Publish({"diff", olderRelease.string(), newerRelease.string()});
  EXPECT_EQ(folders.exitCode, 0) << folders.err;
  EXPECT_EQ(folders.out, summary);
  const RunResult urls = Publish({"diff", server.Url("/vexa/1/"), server.Url("/vexa/2/")});
  EXPECT_EQ(urls.exitCode, 0) << urls.err;
  EXPECT_EQ(urls.out, summary);
  // Only the release lists are read: the previous one by build, then both by diff.
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{"/vexa/1/manifest.json", "/vexa/1/manifest.json", "/vexa/2/manifest.json"}));
}

// Content names change where a launcher fetches a file from, never what it fetches: the same two
// game builds give the same figures with and without them, and the summary says which it is.
TEST_F(Diff, ContentNamesChangeWhereFilesComeFromNotWhatIsDownloaded) {
  // The releases without content names can lie outside the web root, because this test reads every
  // release from its folder.
  const fs::path plainOlder = folder / "plain-1";
  ASSERT_EQ(BuildRelease(folder / "web/vexa/older-game", plainOlder, "2026.1",
                         {"--serial", "7", "--client-directory", "--no-content-names"}).exitCode, 0);
  const fs::path plain = folder / "plain-2";
  // Without --previous there is no older serial to count up from, so 8 is given by hand. Both
  // newer builds need the same serial, or their summaries would differ in more than the one line.
  ASSERT_EQ(BuildRelease(folder / "web/vexa/newer-game", newerRelease, "2026.2", {"--serial", "8", "--client-directory"}).exitCode, 0);
  ASSERT_EQ(BuildRelease(folder / "web/vexa/newer-game", plain, "2026.2",
                         {"--serial", "8", "--client-directory", "--no-content-names"}).exitCode, 0);
  const std::string named =
      "The new release has content names: launchers that read them fetch its files and launcher build from "
      "objects/<sha256>, older launchers from the paths.\n";
  const std::string unnamed = "The new release has no content names: launchers fetch its files and launcher build by their paths.\n";
  const uint64_t expectedBytes = 250000 + 4000 + newer["cfg/new.cfg"].size();
  const std::string prediction = "predicted: version=2026.2, updatedFiles=3, downloadedBytes=" + std::to_string(expectedBytes) + "\n";
  // The line is held by reference, which works because named and unnamed are declared before the
  // loop and outlive it.
  struct Case {
    fs::path from, to;
    const std::string& line;
  };
  std::string first;
  // All four pairings of older and newer release are tried. The expected line follows the newer
  // release alone: whether the older one has content names makes no difference.
  for (const Case& c : {Case{olderRelease, newerRelease, named}, Case{plainOlder, newerRelease, named},
                        Case{olderRelease, plain, unnamed}, Case{plainOlder, plain, unnamed}}) {
    SCOPED_TRACE(c.from.filename().string() + " to " + c.to.filename().string());
    const RunResult diff = Publish({"diff", c.from.string(), c.to.string()});
    ASSERT_EQ(diff.exitCode, 0) << diff.err;
    // This has to be a fatal check: the subtraction after it relies on the output being at least
    // as long as the two endings together, and a shorter output would wrap the unsigned length
    // around.
    ASSERT_TRUE(diff.out.ends_with(c.line + prediction)) << diff.out;
    // Apart from that line, every summary is the same.
    const std::string rest = diff.out.substr(0, diff.out.size() - c.line.size() - prediction.size());
    // The first pairing sets the text that the other three are compared with, so its own
    // comparison holds trivially.
    if (first.empty()) first = rest;
    EXPECT_EQ(rest, first);
  }
}

// A base URL names a folder: without its final "/" it is the same release for build --previous,
// diff and verify alike.
TEST_F(Diff, ABaseUrlWithoutItsFinalSlashNamesTheSameFolder) {
  LoopbackServer server(folder / "web");
  const RunResult build = BuildRelease(folder / "web/vexa/newer-game", newerRelease, "2026.2",
                                       {"--previous", server.Url("/vexa/1"), "--client-directory"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.out.find("Changes from release 2026.1 (serial 7) to 2026.2 (serial 8):\n"), std::string::npos) << build.out;

  // The output for the URLs with their slash is the yardstick for the run without it, so this test
  // need not repeat the whole summary.
  const RunResult withSlash = Publish({"diff", server.Url("/vexa/1/"), server.Url("/vexa/2/")});
  ASSERT_EQ(withSlash.exitCode, 0) << withSlash.err;
  const RunResult without = Publish({"diff", server.Url("/vexa/1"), server.Url("/vexa/2")});
  EXPECT_EQ(without.exitCode, 0) << without.err;
  EXPECT_EQ(without.out, withSlash.out);

  const RunResult verify = Publish({"verify", server.Url("/vexa/2")});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  // Searching backwards from position 0 can only match at the very start, so this checks the first
  // line. The URL was given without its slash and is expected to be printed with it.
  EXPECT_EQ(verify.out.rfind("Verifying the release at " + server.Url("/vexa/2/") + "\n", 0), 0u) << verify.out;

  // Every request went to the folder: the lists (build, two diffs, verify) and verify's files.
  for (const std::string& request : server.Requests()) {
    EXPECT_TRUE(request.starts_with("/vexa/1/") || request.starts_with("/vexa/2/")) << request;
  }
  // One copy is kept for the counting because Requests() returns a new vector on each call, and
  // begin and end must come from the same one.
  const std::vector<std::string> requests = server.Requests();
  // Three reads of each list: release 1 by the build and the two diffs, release 2 by the two diffs
  // and verify.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/vexa/1/manifest.json"), 3);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/vexa/2/manifest.json"), 3);
}

// The two edited files still count as changed, which shows that the figures for changes and for
// downloads are worked out separately. The tutorial map stays in this game, so nothing is removed.
TEST_F(Diff, NothingToDownloadWhenOnlyServerFilesAndKeptConfigurationsChange) {
  std::map<std::string, std::string> same = older;
  same["bin/dedicated.dll"] = "another server build";
  same["cfg/autoexec.cfg"] = "// other defaults";
  MakeGameFolder(folder / "same-game", same);
  ASSERT_EQ(BuildRelease(folder / "same-game", newerRelease, "2026.1.1", {"--previous", olderRelease.string()}).exitCode, 0);
  const RunResult diff = Publish({"diff", olderRelease.string(), newerRelease.string()});
  EXPECT_NE(diff.out.find("0 files added, 2 changed, 0 removed.\nA player on 2026.1 downloads 0 files, 0 B (0 bytes).\n"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("predicted: version=2026.1.1, updatedFiles=0, downloadedBytes=0\n"), std::string::npos);
}

TEST_F(Diff, TheLauncherLineSaysWhatLaunchersDoWithTheNewBuild) {
  // The two builds differ in length as well as in contents. Build b has 19 bytes, the figure
  // expected in the line about moving to 1.2.0.
  WriteFile(folder / "launcher-a.exe", "MZ launcher a");
  WriteFile(folder / "launcher-b.exe", "MZ launcher build b");
  struct Case {
    std::string olderExe, olderVersion, newerExe, newerVersion, line;
  };
  // The cases cover a changed or unchanged build combined with a version that rises, stays or
  // falls. Versions compare by the value of their parts, so 01.1.1 equals 1.1.1, yet the message
  // prints the newer release's own spelling.
  for (const Case& c : {
           Case{"a", "1.1.1", "b", "1.2.0",
                "The launcher moves from 1.1.1 to 1.2.0: a launcher of the older version downloads 19 B (19 bytes) first and restarts.\n"},
           Case{"a", "1.1.1", "a", "1.1.1", "The launcher stays at 1.1.1.\n"},
           Case{"a", "1.1.1", "a", "1.2.0", "The launcher moves from 1.1.1 to 1.2.0 with the same build: nothing to download.\n"},
           Case{"a", "1.1.1", "b", "1.1.1",
                "Warning: the launcher build changed but its version stays 1.1.1; launchers never take a build that is not newer.\n"},
           Case{"a", "1.2.0", "b", "1.1.9",
                "Warning: the launcher version goes back from 1.2.0 to 1.1.9; launchers never move to an older build.\n"},
           // Leading zeros are the same version to a launcher.
           Case{"a", "1.1.1", "b", "01.1.1",
                "Warning: the launcher build changed but its version stays 01.1.1; launchers never take a build that is not newer.\n"},
           Case{"a", "1.1.1", "a", "01.001.1", "The launcher stays at 01.001.1.\n"},
       }) {
    SCOPED_TRACE(c.line);
    const fs::path a = folder / "a";
    const fs::path b = folder / "b";
    // Every case builds into the same two folders, so the releases of the case before are cleared
    // first.
    fs::remove_all(a);
    fs::remove_all(b);
    // Both releases come from the same game folder with the same version, which leaves the
    // launcher and the serial as the differences. Publish is called directly because BuildRelease
    // would pass a launcher of its own.
    for (const auto& [release, exe, version, serial] :
         {std::tuple{a, c.olderExe, c.olderVersion, "1"}, std::tuple{b, c.newerExe, c.newerVersion, "2"}}) {
      const RunResult build = Publish({"build", (folder / "web/vexa/older-game").string(), release.string(), "--version", "1",
                                       "--launcher", (folder / ("launcher-" + exe + ".exe")).string(), "--launcher-version",
                                       version, "--serial", serial});
      ASSERT_EQ(build.exitCode, 0) << build.err;
    }
    const RunResult diff = Publish({"diff", a.string(), b.string()});
    EXPECT_NE(diff.out.find(c.line), std::string::npos) << diff.out;
  }
}

// The older release has serial 7, so a newer one with 7 must give the warning for an unchanged
// serial and one with 6 the warning for a falling serial.
TEST_F(Diff, ASerialThatDoesNotGoUpIsPointedOut) {
  ASSERT_EQ(BuildRelease(folder / "web/vexa/newer-game", newerRelease, "2026.2", {"--serial", "7"}).exitCode, 0);
  EXPECT_NE(Publish({"diff", olderRelease.string(), newerRelease.string()})
                .out.find("Warning: the serial stays the same; raise it with every release"),
            std::string::npos);
  // The same path is used for the second build, so the release with serial 7 is removed before the
  // one with serial 6 takes its place.
  fs::remove_all(newerRelease);
  ASSERT_EQ(BuildRelease(folder / "web/vexa/newer-game", newerRelease, "2026.2", {"--serial", "6"}).exitCode, 0);
  EXPECT_NE(Publish({"diff", olderRelease.string(), newerRelease.string()})
                .out.find("Warning: the serial goes down; launchers built with release keys refuse this release"),
            std::string::npos);
}

TEST_F(Diff, AReleaseTheLauncherWouldRefuseIsNamedWithTheLaunchersMessage) {
  std::string list = ReadFile(olderRelease / "manifest.json");
  // The 19 characters are the key, colon, space and quoted value together. If the list were ever
  // written with other spacing, find would return npos and replace would throw, so the test fails
  // instead of going on with an unedited list.
  list.replace(list.find("\"version\": \"2026.1\""), 19, "\"version\": \"\"");
  WriteFile(olderRelease / "manifest.json", list);
  // The edited release is given on both sides, so the refusal does not depend on which side is
  // read first.
  const RunResult diff = Publish({"diff", olderRelease.string(), olderRelease.string()});
  EXPECT_EQ(diff.exitCode, 1);
  EXPECT_NE(diff.err.find("cannot be read: The release version is invalid.\n  version \"\""), std::string::npos) << diff.err;
}

}  // namespace
}  // namespace vexa::publish
