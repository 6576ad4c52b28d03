/*
 * Checks the rules that sort release paths by their text alone: whether a path is allowed, which
 * rule refuses it and at which bytes, whether a file is for servers only, and whether it is
 * configuration to preserve. Most tests hand a table of paths to ExpectAll together with the
 * predicate to try, while the refusal test compares rule, offset and length itself. The paths are
 * plain strings, so no files are needed and the tests share no state.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>


namespace vexa {
namespace {

// The meaning of expected depends on the predicate tried: allowed, server-only or preserved. The
// path is a std::string so that it can carry a zero byte.
struct PathCase {
  std::string path;
  bool expected;
};

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// "content/" + name + ".vpk" of exactly the given total length.
std::string ContentPathOfLength(size_t length) { return "content/" + Repeat('a', length - 12) + ".vpk"; }

// The string converts to a view with its full size, so bytes after an embedded zero reach the rule
// too. EXPECT_EQ lets the remaining rows run after a failure.
void ExpectAll(const std::vector<PathCase>& cases, bool (*rule)(std::string_view)) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(rule(c.path), c.expected) << '"' << c.path << '"';
  }
}

// The limit covers the whole path, not its parts: "bin/" + 232 + ".dll" is 4 + 232 + 4 = 240 and
// passes, one more letter makes 241 and fails.
TEST(ReleasePathTest, LengthIsOneTo240Bytes) {
  // Guards the helper, 8 + 228 + 4 = 240; if it were off by one, the rows below would miss the
  // boundary.
  ASSERT_EQ(ContentPathOfLength(240).size(), 240u);
  ExpectAll({{"", false},
             {ContentPathOfLength(240), true},
             {ContentPathOfLength(241), false},
             // A long component is fine as long as the whole path fits.
             {"bin/" + Repeat('x', 232) + ".dll", true},
             {"bin/" + Repeat('x', 233) + ".dll", false}},
            IsAllowedReleasePath);
}

// The last row gives the length 15 explicitly. Without it the string would end at the zero byte as
// "content/a" and would no longer test that byte.
TEST(ReleasePathTest, OnlyTheAllowedBytes) {
  ExpectAll({{"content/a b.txt", true},
             {"content/a_b-c+(1).txt", true},
             {"content/A.Z.09.txt", true},
             {"content/a\\b.txt", false},
             {"content/a:b.txt", false},
             {"content/a,b.txt", false},
             {"content/a\tb.txt", false},
             {"content/a*.txt", false},
             {"content/\xC3\xA4.txt", false},
             {std::string("content/a\0b.txt", 15), false}},
            IsAllowedReleasePath);
}

// Windows drops dots and spaces at the end of a name, so "maps." and "maps" could reach the same
// folder. Spaces inside a name are fine, as the last row shows.
TEST(ReleasePathTest, ComponentsMustBeNonEmptyAndNotStartOrEndWithDotOrSpace) {
  ExpectAll({{"/bin/engine.dll", false},
             {"bin//engine.dll", false},
             {"bin/engine.dll/", false},
             {"content/", false},
             {"content/./a.txt", false},
             {"content/../a.txt", false},
             {"content/.hidden.txt", false},
             {"content/maps./a.txt", false},
             {"content/ maps/a.txt", false},
             {"content/maps /a.txt", false},
             {"content/ /a.txt", false},
             {"content/a.txt ", false},
             {"content/my maps/a b.txt", true}},
            IsAllowedReleasePath);
}

// Names are compared whole and without regard to case, so "savegame" and "saves.txt" pass while
// "SAVED" is refused four folders down.
TEST(ReleasePathTest, ForbiddenComponentsAtAnyDepthAndInAnyCase) {
  for (const char* name : {"save", "saves", "saved", "userdata", "demos", "screenshots", "custom", "user_custom"}) {
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(IsAllowedReleasePath("content/" + upper + "/a.txt")) << upper;
    EXPECT_FALSE(IsAllowedReleasePath(std::string("content/a/b/") + name + "/c.txt")) << name;
  }
  ExpectAll({{"content/save/a.txt", false},
             {"content/Saves/a.txt", false},
             {"content/a/b/c/SAVED/d.txt", false},
             {"content/userdata/a.vpk", false},
             {"content/demos/a.vpk", false},
             {"content/maps/Screenshots/a.vpk", false},
             {"bin/custom/a.dll", false},
             {"content/User_Custom/a.vpk", false},
             {"cfg/custom", false},
             // Only whole components count.
             {"content/savegame/a.txt", true},
             {"content/saves.txt", true},
             {"content/customs/a.vpk", true}},
            IsAllowedReleasePath);
}

// The base is what stands before the first dot, without its trailing spaces: "aux.a.b.txt" gives
// "aux" and "lpt1 .txt" gives "lpt1", both refused. COM and LPT count only with exactly one digit
// after them, so "com.txt" and "com10.txt" pass. Folder names are held to this as well as file
// names.
TEST(ReleasePathTest, DeviceNamesAsBaseOfAnyComponent) {
  ExpectAll({{"content/con.txt", false},
             {"content/CON.txt", false},
             {"content/aux.a.b.txt", false},
             {"content/prn.vpk", false},
             {"content/nul/a.txt", false},
             {"content/com1.txt", false},
             {"content/Com0.txt", false},
             {"content/lpt9.vpk", false},
             {"content/lpt1 .txt", false},
             {"content/con  .d/a.txt", false},
             {"bin/nul.dll", false},
             // Not device names.
             {"content/com.txt", true},
             {"content/com10.txt", true},
             {"content/comx.txt", true},
             {"content/console.txt", true},
             {"content/con_1.txt", true},
             {"content/auxiliary/a.txt", true},
             {"content/lpt.txt", true}},
            IsAllowedReleasePath);
}

TEST(ReleasePathTest, TopLevelOnlyTheTwoGameExecutables) {
  ExpectAll({{"starfoldascend.exe", true},
             {"StarfoldAscend.exe", true},
             {"starfoldascend-sp.exe", true},
             {"STARFOLDASCEND-SP.EXE", true},
             {"readme.txt", false},
             {"other.exe", false},
             {"starfoldascend.dll", false},
             {"dedicated.dll", false},
             {"server/a.dll", false}},
            IsAllowedReleasePath);
}

// The last extension decides, so "a.dll.txt" counts as a text file and is refused.
TEST(ReleasePathTest, BinHoldsDllFilesAtAnyDepth) {
  ExpectAll({{"bin/engine.dll", true},
             {"BIN/Engine.DLL", true},
             {"bin/x64/sub/a.dll", true},
             {"bin/readme.txt", false},
             {"bin/a.dll.txt", false},
             {"bin/license", false}},
            IsAllowedReleasePath);
}

// Files must stand directly in cfg. The name "license" is accepted whole and without an extension,
// so "license.md" fails on its type.
TEST(ReleasePathTest, CfgHoldsConfigFilesWithoutSubFolders) {
  ExpectAll({{"cfg/autoexec.cfg", true},
             {"cfg/valve.rc", true},
             {"cfg/gameinfo.txt", true},
             {"CFG/GameInfo.TXT", true},
             {"cfg/license", true},
             {"cfg/LICENSE", true},
             {"cfg/sub/autoexec.cfg", false},
             {"cfg/sub/license", false},
             {"cfg/license.md", false},
             {"cfg/a.dll", false}},
            IsAllowedReleasePath);
}

// Each folder has its own list of types: .cfg is fine in cfg but refused here. A bare "content" is
// refused too, since it names a top-level file rather than the folder.
TEST(ReleasePathTest, ContentHoldsTheTwelveFileTypesAtAnyDepth) {
  for (const char* type : {".vpk", ".bsp", ".dx12pso", ".ain", ".inf", ".cur", ".ttf", ".otf", ".pcf", ".vmt",
                           ".vtf", ".txt"}) {
    EXPECT_TRUE(IsAllowedReleasePath(std::string("content/maps/deep/a") + type)) << type;
  }
  ExpectAll({{"content/a.BSP", true},
             {"content/a.exe", false},
             {"content/a.dll", false},
             {"content/a.vpk.bak", false},
             {"content/a.cfg", false},
             {"content", false},
             {"other/a.vpk", false}},
            IsAllowedReleasePath);
}

// Which rule a refused path breaks and where: the first in checking order (length, bytes, then
// each name from the left, then where the file stands).
TEST(ReleasePathTest, TheRefusalNamesTheRuleAndTheBytesItConcerns) {
  // An empty expected value means that the path is allowed. Otherwise offset and length mark the
  // offending bytes, counted from the start of the whole path.
  struct Case {
    std::string path;
    std::optional<PathRefusal> expected;
  };
  // In "content/a#b.bsp" the folder and its slash take bytes 0 to 7 and "a" is byte 8, so "#" is
  // at 9 with length 1. Rules about a name mark all of it: "lpt1 .dll" starts at 4 and is 9 long.
  // An empty name has length 0 and stands where the name would begin, which for "bin/engine.dll/"
  // is 15, the end of the path. A refused UTF-8 letter is reported by its first byte alone.
  const Case cases[] = {
      {"bin/engine.dll", std::nullopt},
      {"", PathRefusal{PathRule::Length, 0, 0}},
      {ContentPathOfLength(241), PathRefusal{PathRule::Length, 0, 241}},
      {"content/a#b.bsp", PathRefusal{PathRule::Character, 9, 1}},
      {"content/\xC3\xA4.txt", PathRefusal{PathRule::Character, 8, 1}},
      {"/bin/engine.dll", PathRefusal{PathRule::EmptyName, 0, 0}},
      {"bin//engine.dll", PathRefusal{PathRule::EmptyName, 4, 0}},
      {"bin/engine.dll/", PathRefusal{PathRule::EmptyName, 15, 0}},
      {"content/maps./a.txt", PathRefusal{PathRule::NameEdge, 8, 5}},
      {"content/.hidden.txt", PathRefusal{PathRule::NameEdge, 8, 11}},
      {"content/Saves/slot.vpk", PathRefusal{PathRule::SavedData, 8, 5}},
      {"content/con.txt", PathRefusal{PathRule::DeviceName, 8, 7}},
      {"bin/lpt1 .dll", PathRefusal{PathRule::DeviceName, 4, 9}},
      {"notes.txt", PathRefusal{PathRule::TopLevel, 0, 9}},
      {"content", PathRefusal{PathRule::TopLevel, 0, 7}},
      {"other/a.vpk", PathRefusal{PathRule::Folder, 0, 5}},
      {"bin/readme.txt", PathRefusal{PathRule::BinFileType, 4, 10}},
      {"cfg/sub/a.cfg", PathRefusal{PathRule::ConfigSubFolder, 4, 3}},
      {"cfg/license/a.txt", PathRefusal{PathRule::ConfigSubFolder, 4, 7}},
      {"cfg/a.dll", PathRefusal{PathRule::ConfigFileType, 4, 5}},
      {"content/a.exe", PathRefusal{PathRule::ContentFileType, 8, 5}},
      {"content/maps/deep/a.exe", PathRefusal{PathRule::ContentFileType, 18, 5}},
      // Several rules broken: bytes before names, names from the left, names before the location.
      {"content/Saves/a#.vpk", PathRefusal{PathRule::Character, 15, 1}},
      {"save/con.txt", PathRefusal{PathRule::SavedData, 0, 4}},
      {"content/con/a.exe", PathRefusal{PathRule::DeviceName, 8, 3}},
      {"content/ x/.y/a.exe", PathRefusal{PathRule::NameEdge, 8, 2}},
  };
  for (const Case& c : cases) {
    const std::optional<PathRefusal> refusal = CheckReleasePath(c.path);
    EXPECT_EQ(refusal.has_value(), c.expected.has_value()) << '"' << c.path << '"';
    // A disagreement was reported just above; reading an empty optional here would be undefined.
    if (!refusal || !c.expected) continue;
    // Compared as integers so that a failure prints the rule's number.
    EXPECT_EQ(static_cast<int>(refusal->rule), static_cast<int>(c.expected->rule)) << '"' << c.path << '"';
    EXPECT_EQ(refusal->offset, c.expected->offset) << '"' << c.path << '"';
    EXPECT_EQ(refusal->length, c.expected->length) << '"' << c.path << '"';
  }
}

// The rule judges a path on its own, whether or not a release may contain it: a top-level
// "dedicated.dll" matches here although IsAllowedReleasePath refuses it. The folder names count as
// whole components below content, so "content/maps/server/a.bsp" matches while "server/a.dll" and
// "content/dedicatedx/a.vpk" do not.
TEST(ServerOnlyFileTest, DedicatedServerFiles) {
  ExpectAll({{"bin/dedicated.dll", true},
             {"bin/x64/shaderapiempty.dll", true},
             {"cfg/server.cfg", true},
             {"dedicated.dll", true},
             {"content/dedicated/a.vpk", true},
             {"content/maps/server/a.bsp", true},
             {"bin/server.dll", false},
             {"bin/mydedicated.dll", false},
             {"content/dedicatedx/a.vpk", false},
             {"server/a.dll", false},
             {"dedicated/a.vpk", false},
             {"cfg/server.cfg.txt", false}},
            IsServerOnlyFile);
}

// Any .cfg file below cfg is preserved, even in a sub-folder where a release could not place one.
// Text files are preserved by name, so "maplist.txt" is kept and "gameinfo.txt" is not. A bare
// folder or an empty path must simply give false.
TEST(PreservedConfigFileTest, UserEditableConfiguration) {
  ExpectAll({{"cfg/autoexec.cfg", true},
             {"cfg/sub/a.cfg", true},
             {"cfg/maplist.txt", true},
             {"cfg/mapcycle.txt", true},
             {"cfg/stats.txt", true},
             {"cfg/gameinfo.txt", false},
             {"cfg/valve.rc", false},
             {"cfg/license", false},
             {"bin/a.cfg", false},
             {"a.cfg", false},
             {"cfg", false},
             {"cfg/", false},
             {"", false}},
            IsPreservedConfigFile);
}

}  // namespace
}  // namespace vexa
