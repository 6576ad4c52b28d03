// build refuses, before anything is written, every game folder a launcher would refuse the release
// of: with the launcher's own message and the path (or value) it concerns.
#include <gtest/gtest.h>

#include <fstream>

#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;

// One row of the table below. The loop builds a good game folder, lets the row spoil it, runs
// build, and expects the error text to start with the message and the named lines.
struct Refusal {
  std::string rule;
  // Gets the game folder, which lies directly in the row's temporary folder; rows about the
  // launcher therefore reach that outer folder through parent_path().
  std::function<void(const fs::path& game)> change;  // makes a typical game folder break the rule
  // A flat list of name, value, name, value. Each pair overwrites that one default, so a row that
  // gives only --version and --serial keeps the default launcher and launcher version.
  std::vector<std::string> buildOptions;              // replace the defaults below when not empty
  std::string message;                                // the launcher's message
  // Written without indentation; the loop puts a line break and two spaces before each one.
  std::vector<std::string> named;                     // lines that must follow it
};

// The path is relative to the game folder and uses forward slashes. The one-byte default keeps the
// file from being empty where a row is about its name.
void Add(const fs::path& game, const std::string& path, const std::string& bytes = "x") { WriteFile(game / path, bytes); }

// A sparse file of the given length: no disk space, no time to write.
void Sparse(const fs::path& path, uint64_t size) {
  fs::create_directories(path.parent_path());
  // resize_file needs an existing file, so an empty one is created first. Growing it then leaves a
  // hole instead of written data, which lets a row have a file above 1 TiB.
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

// Each row breaks the typical folder in one way and goes through the whole command. A row whose
// folder happens to break a second rule still passes as long as its own message comes first,
// because the comparison is by prefix.
TEST(BuildRefusals, EachLauncherRuleRefusesWithItsMessageAndThePathConcerned) {
  const std::string entry = "The release contains an invalid file entry.";
  // The reasons as a publisher reads them, written out in full.
  const std::string devices = "is a Windows device name: con, prn, aux, nul, com0-9, lpt0-9";
  // 8 bytes of "content/", 229 of 'a' and 4 of ".vpk" make 241, one more than a path may have. The
  // last test in this file uses 228 and so lands on exactly 240.
  const std::string longName = "content/" + std::string(229, 'a') + ".vpk";
  // The order of the rows does not matter, since each one gets a folder of its own. In the named
  // lines the backslash of \\x0A is part of the expected text: the report shows a line break as an
  // escape, not as a real one.
  const std::vector<Refusal> refusals = {
      {"a type not allowed in bin/", [](auto& g) { Add(g, "bin/readme.txt"); }, {}, entry,
       {"\"bin/readme.txt\" (bin/ holds only .dll files)"}},
      {"a file at the top other than the game", [](auto& g) { Add(g, "notes.txt"); }, {}, entry,
       {"\"notes.txt\" (only StarfoldAscend.exe and StarfoldAscend-SP.exe stand at the top of a release)"}},
      {"a folder other than the three", [](auto& g) { Add(g, "docs/manual.txt"); }, {}, entry,
       {"\"docs/manual.txt\" (\"docs\" is not a release folder; files go in bin/, cfg/ or content/)"}},
      {"a hidden file", [](auto& g) { Add(g, "content/.DS_Store"); }, {}, entry,
       {"\"content/.DS_Store\" (\".DS_Store\" starts or ends with a dot or a space)"}},
      {"a name that ends in a space", [](auto& g) { Add(g, "content/maps/outpost.bsp "); }, {}, entry,
       {"\"content/maps/outpost.bsp \" (\"outpost.bsp \" starts or ends with a dot or a space)"}},
      {"a sub-folder of cfg/", [](auto& g) { Add(g, "cfg/sub/a.cfg"); }, {}, entry,
       {"\"cfg/sub/a.cfg\" (\"sub\" is a folder inside cfg/, which has none)"}},
      {"a type not allowed in cfg/", [](auto& g) { Add(g, "cfg/notes.md"); }, {}, entry,
       {"\"cfg/notes.md\" (cfg/ holds only license and .cfg, .rc and .txt files)"}},
      {"a type not allowed in content/", [](auto& g) { Add(g, "content/maps/a.exe"); }, {}, entry,
       {"\"content/maps/a.exe\" (content/ holds only .vpk, .bsp, .dx12pso, .ain, .inf, .cur, .ttf, .otf, .pcf, .vmt, "
        ".vtf and .txt files)"}},
      {"a saved-data folder", [](auto& g) { Add(g, "content/Saves/slot.vpk"); }, {}, entry,
       {"\"content/Saves/slot.vpk\" (\"Saves\" is a folder of players' own data: save, saves, saved, userdata, demos, "
        "screenshots, custom, user_custom)"}},
      {"a device name", [](auto& g) { Add(g, "content/con.txt"); }, {}, entry,
       {"\"content/con.txt\" (\"con.txt\" " + devices + ")"}},
      {"a device name with a space before its dot", [](auto& g) { Add(g, "bin/lpt1 .dll"); }, {}, entry,
       {"\"bin/lpt1 .dll\" (\"lpt1 .dll\" " + devices + ")"}},
      {"a character outside the set", [](auto& g) { Add(g, "content/map#1.bsp"); }, {}, entry,
       {"\"content/map#1.bsp\" (the character '#' is not allowed; a path holds only ASCII letters, digits, spaces and "
        ". _ - + ( ) /)"}},
      {"a byte outside ASCII", [](auto& g) { Add(g, "content/caf\xC3\xA9.bsp"); }, {}, entry,
       {"\"content/caf\xC3\xA9.bsp\" (the byte 0xC3 is not allowed; a path holds only ASCII letters, digits, spaces "
        "and . _ - + ( ) /)"}},
      {"a line break in a name", [](auto& g) { Add(g, "content/two\nlines.txt"); }, {}, entry,
       {"\"content/two\\x0Alines.txt\" (the byte 0x0A is not allowed; a path holds only ASCII letters, digits, spaces "
        "and . _ - + ( ) /)"}},
      {"a path of 241 bytes", [&](auto& g) { Add(g, longName); }, {}, entry,
       {"\"" + longName + "\" (241 bytes; a path has at most 240)"}},
      {"a file above 1 TiB", [](auto& g) { Sparse(g / "content/huge.vpk", (uint64_t{1} << 40) + 1); }, {}, entry,
       {"\"content/huge.vpk\" (size 1099511627777 is larger than the 1.0 TiB (1099511627776 bytes) a release file may "
        "have)"}},
      {"every refused file is named", [](auto& g) { Add(g, "bin/a.txt"); Add(g, "bin/b.txt"); }, {}, entry,
       {"\"bin/a.txt\" (bin/ holds only .dll files)", "\"bin/b.txt\" (bin/ holds only .dll files)"}},
      {"names that differ only in letter case", [](auto& g) { Add(g, "bin/Engine.dll"); }, {},
       "The release contains duplicate file names.",
       {"\"bin/Engine.dll\" and \"bin/engine.dll\" (names that differ only in letter case)"}},
      {"a file where another needs a folder", [](auto& g) { Add(g, "content/Maps.vpk"); Add(g, "content/maps.vpk/a.vpk"); },
       {}, "The release contains conflicting paths.",
       {"\"content/Maps.vpk\" is a file, but \"content/maps.vpk/a.vpk\" needs it to be a folder"}},
      {"a missing required file", [](auto& g) { fs::remove(g / "bin/steam_api64.dll"); }, {},
       "The release is missing required game files.", {"\"bin/steam_api64.dll\" (missing)"}},
      // Named as a release spells it, whatever else the folder holds.
      {"the missing game executables",
       [](auto& g) {
         // Both executables go, so the report must list two missing files under one message, in
         // this order.
         fs::remove(g / "StarfoldAscend.exe");
         fs::remove(g / "StarfoldAscend-SP.exe");
       },
       {}, "The release is missing required game files.",
       {"\"StarfoldAscend.exe\" (missing)", "\"StarfoldAscend-SP.exe\" (missing)"}},
      {"an empty required file", [](auto& g) { std::ofstream(g / "cfg/gameinfo.txt", std::ios::trunc).close(); }, {},
       "The release is missing required game files.", {"\"cfg/gameinfo.txt\" (empty)"}},
      {"an empty game executable spelled in lower case",
       [](auto& g) {
         // The usual spelling has to go first. With both spellings present the folder would break
         // the rule on names that differ only in letter case, and that message would be reported
         // instead. An empty file is named as the folder spells it, unlike a missing one.
         fs::remove(g / "StarfoldAscend.exe");
         std::ofstream(g / "starfoldascend.exe").close();
       },
       {}, "The release is missing required game files.", {"\"starfoldascend.exe\" (empty)"}},
      {"an empty game folder", [](auto& g) { fs::remove_all(g); fs::create_directories(g); }, {},
       "The release file list is invalid.", {"0 files; a release lists 1 to 10000"}},
      {"more than 10,000 files",
       [](auto& g) {
         // The typical folder contributes 13 files, so 9990 more give the 10003 in the message. If
         // TypicalGameFiles gains or loses a file, that number has to follow.
         for (int i = 0; i < 9990; ++i) Add(g, "content/many/" + std::to_string(i) + ".txt");
       },
       {}, "The release file list is invalid.", {"10003 files; a release lists 1 to 10000"}},
      {"a version with a plus", [](auto&) {}, {"--version", "1.0+beta", "--serial", "1"}, "The release version is invalid.",
       {"version \"1.0+beta\""}},
      {"a version of 61 characters", [](auto&) {}, {"--version", std::string(61, '1'), "--serial", "1"},
       "The release version is invalid.", {"version \"" + std::string(61, '1') + "\""}},
      {"a launcher above 128 MiB", [](auto& g) { Sparse(g.parent_path() / "big-launcher.exe", 134217729); },
       {"--launcher", "big-launcher.exe", "--serial", "1"}, "The launcher download information is invalid.",
       {"launcher size 134217729 (a launcher build has 1 to 134217728 bytes)"}},
      {"an empty launcher", [](auto& g) { std::ofstream(g.parent_path() / "empty.exe").close(); },
       {"--launcher", "empty.exe", "--serial", "1"}, "The launcher download information is invalid.",
       {"launcher size 0 (a launcher build has 1 to 134217728 bytes)"}},
  };
  // A new temporary folder per row keeps one row's damage from reaching the next, and makes the
  // checks for leftovers at the end apply to this row alone.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.rule);
    TempFolder folder;
    const fs::path game = folder / "game";
    MakeGameFolder(game, TypicalGameFiles());
    WriteFile(folder / "launcher.exe", "MZ launcher");
    // Runs after the good folder and the default launcher are in place, so that what the row
    // changes is the one difference from a folder that builds.
    refusal.change(game);
    std::vector<std::string> arguments = {"build", game.string(), (folder / "release").string()};
    // Held in a map so that a row's value replaces the default; appending it to the arguments
    // instead would give the same option twice.
    std::map<std::string, std::string> options = {
        {"--version", "2026.1"}, {"--launcher", "launcher.exe"}, {"--launcher-version", "1.1.1"}, {"--serial", "1"}};
    // Takes two entries at a time: {"--version", "1.0+beta", "--serial", "1"} sets the version at
    // i = 0 and the serial at i = 2. Writing the bound as i + 1 < size() also holds for an empty
    // list, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < refusal.buildOptions.size(); i += 2) options[refusal.buildOptions[i]] = refusal.buildOptions[i + 1];
    // Rows and defaults give a bare file name, which is made a full path here, after the merge.
    // "big-launcher.exe" thus becomes the file that its row created beside the game folder.
    options["--launcher"] = (folder / options["--launcher"]).string();
    for (const auto& [name, value] : options) arguments.insert(arguments.end(), {name, value});

    const RunResult build = Publish(arguments);
    // A refused release ends with 1; a wrong command line ends with 2, as the launcher version
    // test below expects.
    EXPECT_EQ(build.exitCode, 1);
    std::string expected = "vexa-publish build: " + refusal.message;
    for (const std::string& line : refusal.named) expected += "\n  " + line;
    // rfind with position 0 can match only at the very start, so this tests for a prefix. Text
    // after the named lines is not looked at; the next test compares a whole report.
    EXPECT_EQ(build.err.rfind(expected, 0), 0u) << build.err;
    // Refused before a byte was read: no progress, no release folder, no partial folder.
    EXPECT_EQ(build.err.find("hashing"), std::string::npos);
    // Neither the finished folder nor a temporary one beside it may exist, which is why the loop
    // below looks through the parent of the release folder.
    EXPECT_FALSE(fs::exists(folder / "release"));
    for (const auto& item : fs::directory_iterator(folder.path())) {
      EXPECT_EQ(item.path().filename().string().find(".partial-"), std::string::npos);
    }
  }
}

// A folder that breaks several rules at once: every problem is listed, in the order a launcher
// checks, the first being the one a launcher shows.
TEST(BuildRefusals, EveryProblemIsListedInTheLaunchersOrder) {
  TempFolder folder;
  const fs::path game = folder / "game";
  MakeGameFolder(game, TypicalGameFiles());
  // An empty build is what yields the "launcher size 0" line, the first problem in the report.
  WriteFile(folder / "launcher.exe", "");
  Add(game, "bin/readme.txt");
  // Clashes with the bin/engine.dll of the typical folder. Both can exist at once only on a file
  // system that tells letter cases apart, and the same is true of the two "maps.vpk" names below.
  Add(game, "bin/Engine.dll");
  Add(game, "content/Maps.vpk");
  Add(game, "content/maps.vpk/a.vpk");
  Add(game, "cfg/notes.md");
  // Removing one required file and emptying another puts both forms, "(missing)" and "(empty)",
  // under the same message.
  fs::remove(game / "bin/steam_api64.dll");
  std::ofstream(game / "cfg/gameinfo.txt", std::ios::trunc).close();

  // Runs the command with its full argument list, because the empty launcher and the bad version
  // have to go wrong in the same run as the folder.
  const RunResult build =
      Publish({"build", game.string(), (folder / "release").string(), "--version", "1.0+beta", "--launcher",
               (folder / "launcher.exe").string(), "--launcher-version", "1.2.0", "--serial", "1"});
  EXPECT_EQ(build.exitCode, 1);
  // Files are listed by their lower-cased paths, so the duplicate comes before the entries
  // refused on their own.
  EXPECT_EQ(build.err,
            "vexa-publish build: The launcher download information is invalid.\n"
            "  launcher size 0 (a launcher build has 1 to 134217728 bytes)\n"
            "The release version is invalid.\n"
            "  version \"1.0+beta\"\n"
            "The release contains duplicate file names.\n"
            "  \"bin/Engine.dll\" and \"bin/engine.dll\" (names that differ only in letter case)\n"
            "The release contains an invalid file entry.\n"
            "  \"bin/readme.txt\" (bin/ holds only .dll files)\n"
            "  \"cfg/notes.md\" (cfg/ holds only license and .cfg, .rc and .txt files)\n"
            "The release contains conflicting paths.\n"
            "  \"content/Maps.vpk\" is a file, but \"content/maps.vpk/a.vpk\" needs it to be a folder\n"
            "The release is missing required game files.\n"
            "  \"bin/steam_api64.dll\" (missing)\n"
            "  \"cfg/gameinfo.txt\" (empty)\n");
  EXPECT_FALSE(fs::exists(folder / "release"));
}

// A launcher version that is not X.Y.Z is a wrong command line: the option is named, with the form
// it takes, before anything is read or written.
TEST(BuildRefusals, ALauncherVersionNotOfTheFormXYZNamesTheOption) {
  // The folder itself is a good one, so the version text is the only thing that can stop the
  // build; the last line shows this by building from it successfully.
  TempFolder folder;
  const fs::path game = folder / "game";
  MakeGameFolder(game, TypicalGameFiles());
  // In turn: too few parts, too many, a part of four digits, a leading letter, a sign, an empty
  // part in the middle, and no text at all.
  for (const std::string version : {"1.1", "1.1.1.1", "1.1.1000", "v1.1.1", "1.1.-1", "1..1", ""}) {
    SCOPED_TRACE(version);
    const RunResult build = BuildRelease(game, folder / "release", "2026.1", {"--launcher-version", version, "--serial", "1"});
    // 2 marks a command line error, as opposed to 1 for a release that is refused, and the message
    // points to --help.
    EXPECT_EQ(build.exitCode, 2);
    EXPECT_EQ(build.err, "vexa-publish build: --launcher-version \"" + version +
                             "\" is not a launcher version: it takes X.Y.Z, three numbers of one to three digits (such "
                             "as 1.1.1)\n(see: vexa-publish build --help)\n");
    EXPECT_EQ(build.out, "");
    EXPECT_FALSE(fs::exists(folder / "release"));
  }
  // Leading zeros are a launcher version all the same.
  EXPECT_EQ(BuildRelease(game, folder / "release", "2026.1", {"--launcher-version", "01.002.3", "--serial", "1"}).exitCode, 0);
}

// The counterpart to the refusals above: it guards against rules that are too strict. The paths
// sit close to the limits, and a single refused one fails the build.
TEST(BuildRefusals, TheRulesAreTheLaunchersOnlyPathsItAcceptsPass) {
  TempFolder folder;
  const fs::path game = folder / "game";
  std::map<std::string, std::string> files = TypicalGameFiles();
  // Edge cases the launcher accepts: capitals, a space inside a name, "com" plus two digits, a
  // deep content folder, cfg/license, an empty ordinary file, a path of exactly 240 bytes.
  for (const std::string path : {"BIN/Tools/Helper.DLL", "content/My Maps/(1) a+b.bsp", "bin/com10.dll", "cfg/license",
                                 "content/a/b/c/d/e/f.vtf", "cfg/empty.txt"}) {
    // Each added file except the empty one holds its own path as its content, so the last check
    // can tell that the right file arrived under the name.
    files[path] = path == "cfg/empty.txt" ? "" : path;
  }
  // 8 + 228 + 4 = 240 bytes, the longest path accepted.
  files["content/" + std::string(228, 'a') + ".vpk"] = "long";
  // The required files in other letter cases than releases usually spell them.
  files.erase("StarfoldAscend.exe");
  // Map keys are case-sensitive, so adding "BIN/ENGINE.DLL" does not replace "bin/engine.dll".
  // Without the erase both would be written and refused as duplicates.
  files.erase("bin/engine.dll");
  files["starfoldascend.exe"] = "MZ game";
  files["BIN/ENGINE.DLL"] = "engine dll";
  MakeGameFolder(game, files);
  // The version mixes digits, dots, a hyphen, letters and an underscore, in contrast to the plus
  // sign refused in the table above.
  const RunResult build = BuildRelease(game, folder / "release", "2026.12.0-rc_1", {"--serial", "1"});
  EXPECT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(ReadFile(folder / "release/content/My Maps/(1) a+b.bsp"), "content/My Maps/(1) a+b.bsp");
}

}  // namespace
}  // namespace vexa::publish
