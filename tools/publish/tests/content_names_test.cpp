// Content names: build puts every listed file and the launcher build also under objects/<sha256>
// (a hard link of its copy, one object for equal bytes) and says "contentNames": true; without
// them the release is what it always was; verify checks every object a launcher would fetch.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "loopback_server.h"
#include "publish_test_support.h"
#include "tools/publish/release/content_objects.h"
#include "tools/publish/common/posix_file.h"

namespace vexa::publish {
namespace {

using namespace test;

// Builds releases from small made-up game folders and checks what lands on disk, what the list
// says and what verify reports. A name in objects/ is the SHA-256 of its bytes, so each expected
// name is computed here from the bytes the test put into the game. Equal inode numbers tell a hard
// link from a second copy, and sets of relative paths tell whether anything is missing or left
// over. The verify tests start from one good release, then damage objects or the list and look for
// the exact report lines, in the folder and over the loopback server.
uint64_t InodeOf(const fs::path& path) {
  struct stat status {};
  // Raises instead of returning the zeroed status: two files that cannot be read would otherwise
  // both give 0 and pass for links of each other.
  if (stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  return status.st_ino;
}

// Every file below folder, relative and "/"-separated.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are skipped, so an empty folder does not show up in the set; a test that cares about
    // one has to ask for it separately.
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return files;
}

// The typical game plus a second map with the bytes of the first.
std::map<std::string, std::string> GameWithTwins() {
  std::map<std::string, std::string> files = TypicalGameFiles();
  // Two paths with equal bytes are what makes the number of objects smaller than the number of
  // files. at() raises if the typical game no longer has this map.
  files["content/maps/outpost copy.bsp"] = files.at("content/maps/outpost.bsp");
  return files;
}

// 21 bytes long, which is the launcher size written out in the expected list below; changing the
// text means changing that number too.
const std::string LauncherBytes = "MZ the launcher build";  // what BuildRelease gives the launcher

class ContentNames : public testing::Test {
 protected:
  // Has to stay declared before game, whose initializer already uses it.
  TempFolder folder;
  fs::path game = folder / "game";
};

// The release list as builds wrote it before content names: written down here line by line.
TEST_F(ContentNames, WithoutThemTheReleaseIsByteForByteWhatItWas) {
  const std::map<std::string, std::string> files = RequiredFiles();
  MakeGameFolder(game, files);
  // Size and digest come from the bytes that went into the game folder, so only the layout and the
  // order of the list are fixed by hand. A path that is not among the required files raises in
  // at().
  auto line = [&](const std::string& path) {
    return "{\"path\": \"" + path + "\", \"size\": " + std::to_string(files.at(path).size()) + ", \"sha256\": \"" +
           Sha256Of(files.at(path)) + "\"}";
  };
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "with Client/" : "at the base");
    const fs::path release = folder / (client ? "client" : "base");
    std::vector<std::string> options = {"--serial", "5", "--no-content-names"};
    if (client) options.push_back("--client-directory");
    const RunResult build = BuildRelease(game, release, "2026.12.0", options);
    ASSERT_EQ(build.exitCode, 0) << build.err;
    // The order of the entries is part of the expectation, and it is not plain byte order: there
    // "StarfoldAscend.exe" would come before "bin/client.dll", since capitals sort before small
    // letters. "-SP.exe" precedes ".exe" because '-' is 0x2D and '.' is 0x2E.
    const std::string expected =
        "{\n"
        "  \"schema\": 2,\n"
        "  \"product\": \"vexa\",\n"
        "  \"version\": \"2026.12.0\",\n"
        "  \"serial\": 5,\n" +
        std::string(client ? "  \"gameDirectory\": \"Client\",\n" : "") +
        "  \"launcher\": {\"version\": \"1.1.1\", \"size\": 21, \"sha256\": \"" + Sha256Of(LauncherBytes) + "\"},\n"
        "  \"files\": [\n"
        "    " + line("bin/client.dll") + ",\n"
        "    " + line("bin/engine.dll") + ",\n"
        "    " + line("bin/launcher.dll") + ",\n"
        "    " + line("bin/server.dll") + ",\n"
        "    " + line("bin/steam_api64.dll") + ",\n"
        "    " + line("cfg/gameinfo.txt") + ",\n"
        "    " + line("content/starfoldascend_dir.vpk") + ",\n"
        "    " + line("content/version.inf") + ",\n"
        "    " + line("StarfoldAscend-SP.exe") + ",\n"
        "    " + line("StarfoldAscend.exe") + "\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(ReadFile(release / "manifest.json"), expected);
    // The list and the launcher stay at the top of the release in both layouts; only the game's
    // files move below Client/.
    std::set<std::string> expectedFiles = {"manifest.json", "VEXA-Launcher.exe"};
    for (const auto& [path, bytes] : files) expectedFiles.insert((client ? "Client/" : "") + path);
    EXPECT_EQ(FilesBelow(release), expectedFiles);
    // Asked separately because FilesBelow would not notice an empty objects/ folder.
    EXPECT_FALSE(fs::exists(release / "objects"));
    EXPECT_EQ(build.out.find("content names"), std::string::npos) << build.out;
  }
}

TEST_F(ContentNames, EveryFileAndTheLauncherAreAlsoUnderTheirDigestAsALinkOfTheirCopy) {
  const std::map<std::string, std::string> files = GameWithTwins();
  MakeGameFolder(game, files);
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "with Client/" : "at the base");
    const fs::path plain = folder / (client ? "client-plain" : "base-plain");
    const fs::path named = folder / (client ? "client-named" : "base-named");
    std::vector<std::string> options = {"--serial", "5"};
    if (client) options.push_back("--client-directory");
    // The build with content names has to run first: the option that turns them off is added to
    // the same vector afterwards, so the two builds differ in nothing else.
    ASSERT_EQ(BuildRelease(game, named, "1", options).exitCode, 0);
    options.push_back("--no-content-names");
    ASSERT_EQ(BuildRelease(game, plain, "1", options).exitCode, 0);

    // The same list with the one key more.
    std::string expected = ReadFile(plain / "manifest.json");
    // The key belongs directly before the launcher's line. Were that line not found, insert would
    // raise, so a changed layout cannot slip through unnoticed.
    expected.insert(expected.find("  \"launcher\": "), "  \"contentNames\": true,\n");
    EXPECT_EQ(ReadFile(named / "manifest.json"), expected);

    // The files at their paths as before, and objects/ directly below the base, Client/ or not:
    // 15 files (the launcher included, the server-only file too), 14 different contents.
    std::set<std::string> expectedFiles = FilesBelow(plain);
    std::map<std::string, fs::path> copyOf;  // object -> a file with its bytes
    copyOf["objects/" + Sha256Of(LauncherBytes)] = named / "VEXA-Launcher.exe";
    // The twins have the same digest and therefore share one key, where the later path wins:
    // "outpost.bsp", since a space sorts before a dot. That is how 15 files become 14 entries.
    for (const auto& [path, bytes] : files) copyOf["objects/" + Sha256Of(bytes)] = named / ((client ? "Client/" : "") + path);
    ASSERT_EQ(copyOf.size(), 14u);
    for (const auto& [object, copy] : copyOf) expectedFiles.insert(object);
    // Comparing whole sets also rules out extras, such as a second objects/ below Client/ or a
    // leftover temporary file.
    EXPECT_EQ(FilesBelow(named), expectedFiles);

    for (const auto& [object, copy] : copyOf) {
      SCOPED_TRACE(object);
      // Hashes what is really stored and compares it with the name, so a link to the wrong file
      // would show here.
      EXPECT_EQ("objects/" + Sha256Of(ReadFile(named / object)), object);
      // The object can be a link of only one of the twins, and the test leaves open which one, so
      // that the order in which build handles them is free to change.
      if (copy.filename() == "outpost copy.bsp" || copy.filename() == "outpost.bsp") {
        const fs::path twins = named / (client ? "Client" : "") / "content/maps";
        EXPECT_TRUE(InodeOf(named / object) == InodeOf(twins / "outpost.bsp") ||
                    InodeOf(named / object) == InodeOf(twins / "outpost copy.bsp"));
      } else {
        EXPECT_EQ(InodeOf(named / object), InodeOf(copy)) << "a link, not a second copy";
      }
    }
  }
}

TEST_F(ContentNames, WithHardLinksTheObjectIsTheGameFileAndTheSummarySaysHowManyThereAre) {
  MakeGameFolder(game, GameWithTwins());
  const fs::path release = folder / "release";
  const RunResult build = BuildRelease(game, release, "1", {"--serial", "1", "--hard-link"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  // Compared with the file in the game folder, not with the release's own: with --hard-link the
  // object has to share the inode of the original.
  EXPECT_EQ(InodeOf(release / ("objects/" + Sha256Of("engine dll"))), InodeOf(game / "bin/engine.dll"));
  EXPECT_NE(build.out.find("  content names: every file and the launcher also under objects/<sha256>, 14 objects"),
            std::string::npos)
      << build.out;
}

// Where the file system cannot link, every object is a copy of its own, equal bytes still sharing one.
TEST(PlaceObjects, CopiesWhereTheFileSystemCannotLink) {
  TempFolder folder;
  WriteFile(folder / "release/a.vpk", "same bytes");
  WriteFile(folder / "release/b.vpk", "same bytes");
  WriteFile(folder / "release/c.vpk", "other bytes");
  // Three files, two contents: b.vpk repeats the bytes of a.vpk and must not lead to an object of
  // its own.
  const std::vector<PublishedFile> files = {{folder / "release/a.vpk", Sha256Of("same bytes")},
                                            {folder / "release/b.vpk", Sha256Of("same bytes")},
                                            {folder / "release/c.vpk", Sha256Of("other bytes")}};
  std::vector<fs::path> asked;
  // Stands in for a file system without links: it notes which file it was asked to link and
  // answers false, which tells PlaceObjects to copy instead.
  const uint64_t made = PlaceObjects(folder / "release", files, [&](const fs::path& existing, const fs::path&) {
    asked.push_back(existing);
    return false;
  });
  EXPECT_EQ(made, 2u);
  // b.vpk is never offered, since the object for its bytes was already made from a.vpk. The order
  // follows the list of files.
  EXPECT_EQ(asked, (std::vector<fs::path>{folder / "release/a.vpk", folder / "release/c.vpk"}));
  for (const auto& [bytes, copy] : {std::pair{"same bytes", "a.vpk"}, std::pair{"other bytes", "c.vpk"}}) {
    const fs::path object = folder / "release/objects" / Sha256Of(bytes);
    EXPECT_EQ(ReadFile(object), bytes);
    // A different inode shows that the object is a real copy and that the refused link was not
    // made some other way.
    EXPECT_NE(InodeOf(object), InodeOf(folder / "release" / copy));
  }
  EXPECT_EQ(FilesBelow(folder / "release/objects").size(), 2u);
}

TEST(PlaceObjects, ALinkAcrossFileSystemsIsNotPossibleAndAnyOtherFailureRaises) {
  TempFolder folder;
  WriteFile(folder / "a.vpk", "bytes");
  struct stat here {};
  struct stat shm {};
  // The cross-device half runs only where /dev/shm exists and lies on another device than the
  // temporary folder; elsewhere it is skipped and the rest still runs.
  if (stat(folder.path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
    // The process id keeps test processes running at the same time from using the same name in the
    // shared folder.
    const fs::path elsewhere = "/dev/shm/vexa-publish-test-" + std::to_string(getpid());
    // Another file system is an expected case and gives false, the answer that makes PlaceObjects
    // copy; it must neither raise nor leave a file behind.
    EXPECT_FALSE(TryHardLink(folder / "a.vpk", elsewhere));
    EXPECT_FALSE(fs::exists(elsewhere));
  }
  EXPECT_TRUE(TryHardLink(folder / "a.vpk", folder / "b.vpk"));
  EXPECT_EQ(InodeOf(folder / "a.vpk"), InodeOf(folder / "b.vpk"));
  // A missing source is a real error: answering false would only send the caller on to copy a file
  // that does not exist. The message has to name the source and the system's reason.
  try {
    TryHardLink(folder / "missing.vpk", folder / "c.vpk");
    ADD_FAILURE() << "linked a missing file";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Unable to hard-link \"" + (folder / "missing.vpk").string() + "\": No such file or directory");
  }
}

class VerifyContentNames : public ContentNames {
 protected:
  void SetUp() override {
    MakeGameFolder(game, GameWithTwins());
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on to
    // damage a release that was never built.
    ASSERT_EQ(BuildRelease(game, release, "2026.4", {"--serial", "4", "--client-directory"}).exitCode, 0);
  }

  // Puts other bytes under the object's name, leaving the file it was a link of alone.
  void ReplaceObject(const std::string& ofBytes, const std::string& bytes) {
    const fs::path object = release / "objects" / Sha256Of(ofBytes);
    // The object shares its inode with the copy below Client/. Removing the name first makes
    // WriteFile create a new file; writing into the old one would change the release's file as
    // well.
    fs::remove(object);
    WriteFile(object, bytes);
  }

  // Lies below web/ so that a server with web/ as its root offers the same release at /vexa/.
  fs::path release = folder / "web/vexa";
};

TEST_F(VerifyContentNames, EveryObjectALauncherFetchesIsCheckedAndEveryMismatchReported) {
  const RunResult good = Publish({"verify", release.string()});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_NE(good.out.find("All 15 files (the launcher included) match the release list.\n"
                          "All 14 objects (objects/<sha256>) match the release list.\nThe release is good.\n"),
            std::string::npos)
      << good.out;

  const std::string engine = Sha256Of("engine dll");
  const std::string outpost = Sha256Of(TypicalGameFiles().at("content/maps/outpost.bsp"));
  const std::string launcher = Sha256Of(LauncherBytes);
  const std::string dedicated = Sha256Of("server only");
  // One way to spoil an object, with the exact line verify has to print for it.
  struct Damage {
    std::string name;
    std::function<void()> apply;
    std::string line;
  };
  // The cases pin down which complaint wins: equal sizes (10 and 10 bytes) give a sha256 line,
  // while 10 against 6 bytes gives a size line and no digest. An object shared by the twins names
  // one path and counts the other.
  const std::vector<Damage> damages = {
      {"a missing object", [&] { fs::remove(release / "objects" / engine); },
       "  missing  objects/" + engine + " (the bytes of Client/bin/engine.dll)\n"},
      {"an object with other bytes of the same size", [&] { ReplaceObject("server dll", "server dlX"); },
       "  sha256   objects/" + Sha256Of("server dll") + ": listed " + Sha256Of("server dll") + ", found " +
           Sha256Of("server dlX") + " (the bytes of Client/bin/server.dll)\n"},
      {"a shorter object", [&] { ReplaceObject("client dll", "client"); },
       "  size     objects/" + Sha256Of("client dll") + ": listed 10 bytes, found 6 (the bytes of Client/bin/client.dll)\n"},
      {"the object of two files", [&] { fs::remove(release / "objects" / outpost); },
       "  missing  objects/" + outpost + " (the bytes of Client/content/maps/outpost copy.bsp and 1 other file)\n"},
      {"the launcher's object", [&] { fs::remove(release / "objects" / launcher); },
       "  missing  objects/" + launcher + " (the bytes of VEXA-Launcher.exe)\n"},
      {"a server-only file's object", [&] { ReplaceObject("server only", "server onlX"); },
       "  sha256   objects/" + dedicated + ": listed " + dedicated + ", found " + Sha256Of("server onlX") +
           " (the bytes of Client/bin/dedicated.dll)\n"},
  };
  // Nothing is repaired between rounds, so the damage adds up: the sixth round verifies a release
  // with six bad objects, which is the state the checks after the loop rely on.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    damage.apply();
    const RunResult verify = Publish({"verify", release.string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find(damage.line), std::string::npos) << verify.out;
  }
  // All of them at once, from the folder and from its URL; the files at their paths are untouched.
  LoopbackServer server(folder / "web");
  for (const RunResult& verify : {Publish({"verify", release.string()}), Publish({"verify", server.Url("/vexa/")})}) {
    EXPECT_EQ(verify.exitCode, 1);
    // The same lines are expected from the folder and from the URL, so where the release is read
    // from must not change the report.
    for (const Damage& damage : damages) EXPECT_NE(verify.out.find(damage.line), std::string::npos) << damage.line;
    EXPECT_NE(verify.out.find("Files that do not match the release list:\n"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("All 15 files (the launcher included) match the release list.\n"
                              "6 of 14 objects (objects/<sha256>) do not match the release list.\nThe release is NOT good.\n"),
              std::string::npos)
        << verify.out;
  }
}

TEST_F(VerifyContentNames, AtAUrlEveryObjectIsFetchedByItsDigestBelowTheBaseAsALauncherFetchesIt) {
  LoopbackServer server(folder / "web");
  // A 404 means the object is not there and is reported as missing; a 500 says nothing about the
  // object, so it is reported as failed together with the server's status.
  server.SetStatus("/vexa/objects/" + Sha256Of("engine dll"), 404);
  server.SetStatus("/vexa/objects/" + Sha256Of("client dll"), 500);
  const RunResult verify = Publish({"verify", server.Url("/vexa")});
  EXPECT_EQ(verify.exitCode, 1);
  for (const std::string& line : std::vector<std::string>{
           "  missing  objects/" + Sha256Of("engine dll") + " (the bytes of Client/bin/engine.dll)\n",
           "  failed   objects/" + Sha256Of("client dll") + ": The game download server returned HTTP 500 for objects/" +
               Sha256Of("client dll") + ". (the bytes of Client/bin/client.dll)\n",
           std::string("2 of 14 objects (objects/<sha256>) do not match the release list.\n"),
       }) {
    EXPECT_NE(verify.out.find(line), std::string::npos) << line << verify.out;
  }

  std::set<std::string> digests = {Sha256Of(LauncherBytes)};
  for (const auto& [path, bytes] : GameWithTwins()) digests.insert(Sha256Of(bytes));
  const std::vector<std::string> requests = server.Requests();
  for (const std::string& digest : digests) {
    // Exactly once each: the twins' object is not fetched a second time for the second file, and
    // the ones answered with 404 or 500 are not tried again.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/vexa/objects/" + digest), 1) << digest;
  }
  // The list (no key given: no signature), 15 paths, 14 objects; nothing below Client/objects/.
  EXPECT_EQ(requests.size(), 1u + 15u + 14u);
  for (const std::string& request : requests) EXPECT_EQ(request.find("/Client/objects/"), std::string::npos) << request;
}

TEST_F(VerifyContentNames, AListThatClaimsContentNamesWithoutObjectsIsNotGood) {
  const fs::path plain = folder / "plain";
  ASSERT_EQ(BuildRelease(game, plain, "2026.4", {"--serial", "4", "--client-directory", "--no-content-names"}).exitCode, 0);
  // Without the key nothing is asked of objects/.
  const RunResult unclaimed = Publish({"verify", plain.string()});
  EXPECT_EQ(unclaimed.exitCode, 0) << unclaimed.out;
  EXPECT_EQ(unclaimed.out.find("objects"), std::string::npos) << unclaimed.out;

  std::string list = ReadFile(plain / "manifest.json");
  // Adds the claim by hand and changes nothing else, so all 15 files still match and only the
  // objects can fail.
  list.insert(list.find("  \"launcher\": "), "  \"contentNames\": true,\n");
  WriteFile(plain / "manifest.json", list);
  const RunResult claimed = Publish({"verify", plain.string()});
  EXPECT_EQ(claimed.exitCode, 1);
  EXPECT_NE(claimed.out.find("  missing  objects/" + Sha256Of(LauncherBytes) + " (the bytes of VEXA-Launcher.exe)\n"),
            std::string::npos)
      << claimed.out;
  // The long advice belongs to the case where every object is missing, 14 of 14. With 6 of 14 bad,
  // the test above expects the verdict directly after the count.
  EXPECT_NE(claimed.out.find("All 15 files (the launcher included) match the release list.\n"
                             "14 of 14 objects (objects/<sha256>) do not match the release list.\n"
                             "The release list says \"contentNames\": true but the release holds none of its objects: "
                             "launchers that read the key fetch every file from objects/<sha256> only. Upload the release "
                             "folder's objects/ (vexa-publish build writes it), or build the release with "
                             "--no-content-names.\n"
                             "The release is NOT good.\n"),
            std::string::npos)
      << claimed.out;
}

}  // namespace
}  // namespace vexa::publish
