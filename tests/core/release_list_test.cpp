/*
 * Checks the rules that turn a release document into a Release, each broken alone and several
 * together. Most cases start from a fresh valid document, change it, and compare the outcome
 * either with the message that ValidateRelease raises or with the full list of refusals that
 * CheckRelease returns. One table of cases runs through both functions, which ties the first
 * refusal to the message raised. The later tests cover the smaller readers beside them: product,
 * serial, chunk index names, content names, strict JSON parsing and the canonical text of the file
 * list.
 */
#include "core/release_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "core/text.h"
#include "tests/core/release_test_util.h"
#include "tests/support/error_text.h"

namespace vexa {
namespace {

using nlohmann::json;
using test::ErrorOf;
using test::FileEntry;
using test::InvalidRecordText;
using test::ValidReleaseDocument;

// The messages are written out here instead of taken from the code under test, so that a changed
// wording fails. Valid stands for no error, and InvalidRecordText for an error of the JSON
// library, such as a missing key or a wrong type.
constexpr char NotForProduct[] = "This release list is not for Starfold Ascend.";
constexpr char BadVersion[] = "The release version is invalid.";
constexpr char BadFileList[] = "The release file list is invalid.";
constexpr char BadDirectory[] = "The release must use the Client download directory.";
constexpr char BadEntry[] = "The release contains an invalid file entry.";
constexpr char Duplicates[] = "The release contains duplicate file names.";
constexpr char Conflicts[] = "The release contains conflicting paths.";
constexpr char MissingRequired[] = "The release is missing required game files.";
using test::Valid;

// Reduces a validation to one text, so that tables can hold accepted and refused documents side by
// side.
std::string Validate(const json& document) {
  return ErrorOf([&] { ValidateRelease(document); });
}

// Adds ordinary content files until "files" has the given number of elements.
void FillFiles(json& document, size_t count) {
  // The names count on from the present size, so they are distinct: with ten files listed, the
  // first one added is content/f10.vpk. A count at or below the present size adds nothing.
  json& files = document["files"];
  for (size_t i = files.size(); i < count; ++i) files.push_back(FileEntry("content/f" + std::to_string(i) + ".vpk"));
}

// The first file of the valid document is starfoldascend.exe, a required one, so a change here can
// also touch the rule for required files. The reference points into the array and must not be kept
// across a push_back.
json& FirstFile(json& document) { return document["files"][0]; }

// One change to a valid document and the one message expected of it, even when the change breaks
// several rules.
struct ValidationCase {
  const char* name;
  std::function<void(json&)> change;
  const char* expected;
};

// Built once, at the first call, and shared by the test of ValidateRelease and the one of
// CheckRelease. A case added here has to hold for both.
const std::vector<ValidationCase>& ValidationCases() {
  static const std::vector<ValidationCase> cases = {
      {"unchanged", [](json&) {}, Valid},
      // Product and schema.
      {"schema 2.0", [](json& d) { d["schema"] = 2.0; }, Valid},
      {"schema text", [](json& d) { d["schema"] = "2"; }, NotForProduct},
      {"schema 3", [](json& d) { d["schema"] = 3; }, NotForProduct},
      {"product case", [](json& d) { d["product"] = "Vexa"; }, NotForProduct},
      {"product number", [](json& d) { d["product"] = 1; }, NotForProduct},
      {"schema missing", [](json& d) { d.erase("schema"); }, InvalidRecordText},
      {"product missing", [](json& d) { d.erase("product"); }, InvalidRecordText},
      {"not an object", [](json& d) { d = json::array({d}); }, InvalidRecordText},
      // Version.
      {"version 60", [](json& d) { d["version"] = std::string(59, 'v') + "9"; }, Valid},
      {"version all characters", [](json& d) { d["version"] = "AZaz09._-"; }, Valid},
      {"version 61", [](json& d) { d["version"] = std::string(61, 'v'); }, BadVersion},
      {"version empty", [](json& d) { d["version"] = ""; }, BadVersion},
      {"version plus", [](json& d) { d["version"] = "1.0+1"; }, BadVersion},
      {"version space", [](json& d) { d["version"] = "1.0 beta"; }, BadVersion},
      {"version non-ASCII", [](json& d) { d["version"] = "1.0\xC3\xA9"; }, BadVersion},
      {"version number", [](json& d) { d["version"] = 1; }, InvalidRecordText},
      {"version missing", [](json& d) { d.erase("version"); }, InvalidRecordText},
      // File list.
      {"files missing", [](json& d) { d.erase("files"); }, InvalidRecordText},
      {"files object", [](json& d) { d["files"] = json::object(); }, BadFileList},
      {"files empty", [](json& d) { d["files"] = json::array(); }, BadFileList},
      {"files 10000", [](json& d) { FillFiles(d, 10000); }, Valid},
      {"files 10001", [](json& d) { FillFiles(d, 10001); }, BadFileList},
      // Download directory.
      {"directory Client", [](json& d) { d["gameDirectory"] = "Client"; }, Valid},
      {"directory lower case", [](json& d) { d["gameDirectory"] = "client"; }, BadDirectory},
      {"directory number", [](json& d) { d["gameDirectory"] = 1; }, BadDirectory},
      {"directory null", [](json& d) { d["gameDirectory"] = nullptr; }, BadDirectory},
      // File entries.
      {"entry not an object", [](json& d) { d["files"].push_back("content/a.vpk"); }, InvalidRecordText},
      {"entry path missing", [](json& d) { FirstFile(d).erase("path"); }, InvalidRecordText},
      {"entry path number", [](json& d) { FirstFile(d)["path"] = 7; }, InvalidRecordText},
      {"entry path refused", [](json& d) { d["files"].push_back(FileEntry("content/a.exe")); }, BadEntry},
      {"entry size 0", [](json& d) { d["files"].push_back(FileEntry("content/a.vpk", 0)); }, Valid},
      {"entry size 2^40", [](json& d) { d["files"].push_back(FileEntry("content/a.vpk", uint64_t{1} << 40)); }, Valid},
      {"entry size 2^40+1",
       [](json& d) { d["files"].push_back(FileEntry("content/a.vpk", (uint64_t{1} << 40) + 1)); }, BadEntry},
      {"entry size negative", [](json& d) { FirstFile(d)["size"] = -1; }, BadEntry},
      {"entry size fraction", [](json& d) { FirstFile(d)["size"] = 1.5; }, BadEntry},
      {"entry size whole float", [](json& d) { FirstFile(d)["size"] = 1.0; }, BadEntry},
      {"entry size huge float", [](json& d) { FirstFile(d)["size"] = 1e300; }, BadEntry},
      {"entry size text", [](json& d) { FirstFile(d)["size"] = "1"; }, InvalidRecordText},
      {"entry size boolean", [](json& d) { FirstFile(d)["size"] = true; }, InvalidRecordText},
      {"entry size missing", [](json& d) { FirstFile(d).erase("size"); }, InvalidRecordText},
      {"entry digest upper case", [](json& d) { FirstFile(d)["sha256"] = std::string(63, 'a') + "A"; }, BadEntry},
      {"entry digest 63", [](json& d) { FirstFile(d)["sha256"] = std::string(63, 'a'); }, BadEntry},
      {"entry digest 65", [](json& d) { FirstFile(d)["sha256"] = std::string(65, 'a'); }, BadEntry},
      {"entry digest not hex", [](json& d) { FirstFile(d)["sha256"] = std::string(63, 'a') + "g"; }, BadEntry},
      {"entry digest all hex", [](json& d) { FirstFile(d)["sha256"] = "0123456789abcdef" + std::string(48, '0'); },
       Valid},
      {"entry digest number", [](json& d) { FirstFile(d)["sha256"] = 1; }, InvalidRecordText},
      {"entry digest missing", [](json& d) { FirstFile(d).erase("sha256"); }, InvalidRecordText},
      // Duplicates and conflicts, whatever the letter case.
      {"duplicate by case", [](json& d) { d["files"].push_back(FileEntry("BIN/Client.DLL")); }, Duplicates},
      {"file below a cfg file", [](json& d) { d["files"].push_back(FileEntry("cfg/gameinfo.txt/a.txt")); }, BadEntry},
      {"conflict by case",
       [](json& d) {
         d["files"].push_back(FileEntry("content/pak.vpk"));
         // Paths are compared in lower case: content/pak.vpk is a file, so it cannot also be the
         // folder of a.vpk.
         d["files"].push_back(FileEntry("Content/PAK.vpk/a.vpk"));
       },
       Conflicts},
      {"conflict behind a sibling",
       [](json& d) {
         // "pak.vpk-x/..." sorts between "pak.vpk" and "pak.vpk/...".
         d["files"].push_back(FileEntry("content/pak.vpk"));
         // '-' is 0x2D and '/' is 0x2F, so in byte order this path stands between the file and the
         // path below it. A check of direct neighbours alone would miss the conflict.
         d["files"].push_back(FileEntry("content/pak.vpk-x/a.vpk"));
         d["files"].push_back(FileEntry("content/pak.vpk/deep/a.vpk"));
       },
       Conflicts},
      {"no conflict with a longer name",
       [](json& d) {
         d["files"].push_back(FileEntry("content/pak.vpk"));
         // A common beginning is no conflict by itself; the file's name must be followed by '/'.
         d["files"].push_back(FileEntry("content/pak.vpk-x/a.vpk"));
       },
       Valid},
      // Server-only files are dropped before the duplicate check.
      {"server-only twice",
       [](json& d) {
         d["files"].push_back(FileEntry("bin/dedicated.dll"));
         d["files"].push_back(FileEntry("BIN/Dedicated.dll"));
       },
       Valid},
      // Required files.
      {"required size 0", [](json& d) { FirstFile(d)["size"] = uint64_t{0}; }, MissingRequired},
      // Checking order: the earlier rule wins.
      {"product before version",
       [](json& d) {
         d["product"] = "other";
         d["version"] = "";
       },
       NotForProduct},
      {"version before files",
       [](json& d) {
         d["version"] = "";
         d["files"] = json::array();
       },
       BadVersion},
      {"files before directory",
       [](json& d) {
         d["files"] = json::array();
         d["gameDirectory"] = "x";
       },
       BadFileList},
      {"directory before entries",
       [](json& d) {
         d["gameDirectory"] = "x";
         // Two faults at once: the directory is judged before any entry is looked at.
         FirstFile(d)["sha256"] = "A";
       },
       BadDirectory},
      {"duplicate found in array order before a later bad entry",
       [](json& d) {
         // Differs from the required bin/client.dll only in case. The duplicate is met first, so
         // the bad entry after it does not decide the message.
         d["files"].push_back(FileEntry("Bin/Client.dll"));
         d["files"].push_back(FileEntry("content/a.exe"));
       },
       Duplicates},
      {"bad entry found in array order before a later duplicate",
       [](json& d) {
         d["files"].push_back(FileEntry("content/a.exe"));
         d["files"].push_back(FileEntry("Bin/Client.dll"));
       },
       BadEntry},
      {"conflict before missing required",
       [](json& d) {
         // Without its first file the list also lacks a required one, but that rule comes last.
         d["files"].erase(0);
         d["files"].push_back(FileEntry("content/pak.vpk"));
         d["files"].push_back(FileEntry("content/pak.vpk/a.vpk"));
       },
       Conflicts},
  };
  return cases;
}

TEST(ValidateReleaseTest, RulesLimitsAndCheckingOrder) {
  for (const ValidationCase& c : ValidationCases()) {
    // A fresh document for every case, since the change is made in place.
    json document = ValidReleaseDocument();
    c.change(document);
    EXPECT_EQ(Validate(document), c.expected) << c.name;
  }
}

// Sizes as they arrive in a downloaded text: only the plain unsigned integer form is a size.
TEST(ValidateReleaseTest, SizeAsWrittenInTheDocument) {
  struct Case {
    const char* written;
    const char* expected;
  };
  const Case cases[] = {
      {"0", Valid},
      {"1099511627776", Valid},
      {"1099511627777", BadEntry},
      {"-1", BadEntry},
      {"-0", BadEntry},
      {"1.5", BadEntry},
      {"1.0", BadEntry},
      {"1e3", BadEntry},
      {"18446744073709551616", BadEntry},  // 2^64 no longer fits an integer
      {"\"1\"", InvalidRecordText},
      {"true", InvalidRecordText},
      {"null", InvalidRecordText},
  };
  json document = ValidReleaseDocument();
  // The size is varied on a file that is not required, because a size of 0 is valid there and
  // would be refused on a required file.
  document["files"].push_back(FileEntry("content/extra.vpk", 123456789));
  const std::string text = document.dump();
  const std::string placeholder = "123456789";
  for (const Case& c : cases) {
    std::string changed = text;
    // Replaces the number in the text and not in the JSON value, so that the parser decides its
    // type: "-0" and "1.0" equal whole numbers but do not arrive as unsigned integers.
    changed.replace(changed.find(placeholder), placeholder.size(), c.written);
    // Parsing happens inside the guarded call, so an error there would show up in the comparison
    // too.
    EXPECT_EQ(ErrorOf([&] { ValidateRelease(ParseReleaseText(changed)); }), c.expected) << c.written;
  }
}

TEST(ValidateReleaseTest, EachRequiredFileMustBeListed) {
  for (size_t i = 0; i < RequiredGameFiles.size(); ++i) {
    // Works only while the valid document lists its files in the order of RequiredGameFiles: index
    // i removes the file that the failure message names. The ordinary file added keeps the count
    // unchanged.
    json document = ValidReleaseDocument();
    document["files"].erase(i);
    document["files"].push_back(FileEntry("content/other.vpk"));
    EXPECT_EQ(Validate(document), MissingRequired) << RequiredGameFiles[i];
  }
}

// Each required file left out, or listed empty, is refused by name, whatever else is listed: a
// missing one as releases spell it, an empty one as it is listed.
TEST(CheckReleaseTest, EveryRequiredFileListedWithANonZeroSize) {
  // The order must match RequiredGameFiles, because one index serves the spelling, the document
  // and the list.
  const std::vector<std::string> spelled = {
      "StarfoldAscend.exe", "StarfoldAscend-SP.exe", "bin/launcher.dll",    "bin/engine.dll",
      "bin/client.dll",     "bin/server.dll",        "bin/steam_api64.dll", "cfg/gameinfo.txt",
      "content/version.inf", "content/starfoldascend_dir.vpk"};
  ASSERT_EQ(spelled.size(), RequiredGameFiles.size());
  for (size_t i = 0; i < RequiredGameFiles.size(); ++i) {
    SCOPED_TRACE(spelled[i]);
    json missing = ValidReleaseDocument();
    missing["files"].erase(i);
    missing["files"].push_back(FileEntry("content/other.vpk"));
    ReleaseRefusal expected;
    expected.rule = ReleaseRule::RequiredFile;
    expected.path = spelled[i];
    // Comparing the whole list also proves that nothing else is refused.
    EXPECT_EQ(CheckRelease(missing).refusals, std::vector<ReleaseRefusal>{expected});

    std::string upper = spelled[i];
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json empty = ValidReleaseDocument();
    // The same entry, now in upper case and with size 0: it is still recognised as the required
    // file, but refused as empty and not as missing.
    empty["files"][i] = FileEntry(upper, 0);
    expected.path = upper;
    expected.empty = true;
    EXPECT_EQ(CheckRelease(empty).refusals, std::vector<ReleaseRefusal>{expected});
  }
}

TEST(ValidateReleaseTest, BuildsTheReleaseInByteOrderOfLowerCasedPaths) {
  json document = ValidReleaseDocument();
  document["version"] = "2.5.1-beta";
  document["gameDirectory"] = "Client";
  document["files"].push_back(FileEntry("Content/Maps/B.bsp", 300, test::FakeDigest('b')));
  document["files"].push_back(FileEntry("content/maps/a.bsp", 200));
  // '/' (0x2F) sorts before '_' (0x5F), so the files inside content/maps come before this one. For
  // the same kind of reason starfoldascend-sp.exe precedes starfoldascend.exe: '-' is 0x2D and '.'
  // is 0x2E.
  document["files"].push_back(FileEntry("content/maps_x.vpk", 0));
  document["files"].push_back(FileEntry("bin/dedicated.dll", 5000));  // server-only: dropped
  // A key that the validation does not know is no error.
  document["launcher"] = {{"ignored", true}};

  const Release release = ValidateRelease(document);

  EXPECT_EQ(release.version, L"2.5.1-beta");
  EXPECT_TRUE(release.usesClientDirectory);
  // Ten required files of 1 byte each, plus 300, 200 and 0. The 5,000 bytes of the dropped server
  // file are not counted.
  EXPECT_EQ(release.totalBytes, 10u + 300u + 200u);
  std::vector<std::string> keys;
  for (const auto& [key, entry] : release.entries) keys.push_back(key);
  const std::vector<std::string> expected = {
      "bin/client.dll",     "bin/engine.dll",    "bin/launcher.dll",       "bin/server.dll",
      "bin/steam_api64.dll", "cfg/gameinfo.txt", "content/maps/a.bsp",     "content/maps/b.bsp",
      "content/maps_x.vpk", "content/starfoldascend_dir.vpk", "content/version.inf", "starfoldascend-sp.exe",
      "starfoldascend.exe"};
  EXPECT_EQ(keys, expected);
  // The lower-cased path is only the key; the entry keeps the path as the document writes it.
  const Entry& mixed = release.entries.at("content/maps/b.bsp");
  EXPECT_EQ(mixed.path, "Content/Maps/B.bsp");
  EXPECT_EQ(mixed.size, 300u);
  EXPECT_EQ(mixed.sha256, test::FakeDigest('b'));
  EXPECT_FALSE(release.entries.contains("bin/dedicated.dll"));
}

TEST(ValidateReleaseTest, WithoutGameDirectoryFilesComeFromTheBaseUrl) {
  EXPECT_FALSE(ValidateRelease(ValidReleaseDocument()).usesClientDirectory);
}

// Expected refusals, written out member by member.
ReleaseRefusal ValueRefused(ReleaseRule rule, std::string key, std::string value) {
  // The value is JSON text, so a string keeps its quotes ("\"Vexa\"") and null is "null". Members
  // not set here keep their defaults, and the comparison requires those too.
  ReleaseRefusal refusal;
  refusal.rule = rule;
  refusal.key = std::move(key);
  refusal.value = std::move(value);
  return refusal;
}

ReleaseRefusal ListRefused(uint64_t count) {
  ReleaseRefusal refusal;
  refusal.rule = ReleaseRule::FileList;
  refusal.key = "files";
  // The number of files listed: 10001 for a list that is too long, 0 for an empty one or for a
  // value that is no list.
  refusal.count = count;
  return refusal;
}

ReleaseRefusal EntryRefused(std::string path, std::string size, EntryFaults faults) {
  ReleaseRefusal refusal;
  refusal.rule = ReleaseRule::Entry;
  refusal.path = std::move(path);
  // The size goes in as it is written in the document, for example "1.5" or "-1", even when the
  // fault lies in the path or the digest.
  refusal.value = std::move(size);
  refusal.entry = faults;
  return refusal;
}

// The order of the paths matters. For a duplicate, the later spelling comes first and the one
// listed earlier second; for a conflict, the file in the way comes first and the path below it
// second.
ReleaseRefusal PathsRefused(ReleaseRule rule, std::string path, std::string otherPath) {
  ReleaseRefusal refusal;
  refusal.rule = rule;
  refusal.path = std::move(path);
  refusal.otherPath = std::move(otherPath);
  return refusal;
}

ReleaseRefusal RequiredRefused(std::string path, bool empty) {
  ReleaseRefusal refusal;
  refusal.rule = ReleaseRule::RequiredFile;
  refusal.path = std::move(path);
  // Tells a file listed with size 0 (true) from one not listed at all (false).
  refusal.empty = empty;
  return refusal;
}

// Offset and length mark the part of the path at fault, counted in bytes from its start. The size
// and digest faults stay unset.
EntryFaults PathFault(PathRule rule, size_t offset, size_t length) { return EntryFaults{PathRefusal{rule, offset, length}}; }

// A refusal as one line, so that a mismatch shows what differs.
std::string Describe(const ReleaseRefusal& r) {
  // Rules appear as their numeric values, because an enum class has no text of its own. Only
  // faults that are set add a word, so an entry without any ends in "faults=".
  std::string text = "rule " + std::to_string(static_cast<int>(r.rule)) + " key=" + r.key + " value=" + r.value +
                     " count=" + std::to_string(r.count) + " path=" + r.path + " other=" + r.otherPath +
                     " empty=" + (r.empty ? "1" : "0") + " faults=" + (r.entry.size ? "size," : "") +
                     (r.entry.sizeLimit ? "limit," : "") + (r.entry.digest ? "digest," : "");
  if (r.entry.path) {
    text += "path(" + std::to_string(static_cast<int>(r.entry.path->rule)) + "," +
            std::to_string(r.entry.path->offset) + "," + std::to_string(r.entry.path->length) + ")";
  }
  return text;
}

std::vector<std::string> Described(const std::vector<ReleaseRefusal>& refusals) {
  std::vector<std::string> lines;
  for (const ReleaseRefusal& refusal : refusals) lines.push_back(Describe(refusal));
  return lines;
}

// Takes indexes into RequiredGameFiles and expects each file as that list spells it. The refusals
// come out in the order the indexes are given, so they should rise as the checks do.
std::vector<ReleaseRefusal> Missing(std::initializer_list<size_t> requiredIndexes) {
  std::vector<ReleaseRefusal> refusals;
  for (size_t i : requiredIndexes) refusals.push_back(RequiredRefused(std::string(RequiredGameFiles[i]), false));
  return refusals;
}

// Unlike a ValidationCase, this expects every refusal in order and not just the first.
struct RefusalCase {
  const char* name;
  std::function<void(json&)> change;
  std::vector<ReleaseRefusal> expected;
};

TEST(CheckReleaseTest, EachRuleRefusesWithItsValueOrPathAndDetail) {
  // 8 + 229 + 4 = 241 bytes. The refusal covers the path from 0 to 241, since no single part of it
  // is at fault.
  const std::string longPath = "content/" + std::string(229, 'a') + ".vpk";
  const std::vector<RefusalCase> cases = {
      {"unchanged", [](json&) {}, {}},
      {"schema 3", [](json& d) { d["schema"] = 3; }, {ValueRefused(ReleaseRule::Product, "schema", "3")}},
      {"product case", [](json& d) { d["product"] = "Vexa"; }, {ValueRefused(ReleaseRule::Product, "product", "\"Vexa\"")}},
      {"schema and product",
       [](json& d) {
         d["schema"] = "2";
         // Schema and product are judged separately, so two wrong values give two refusals under
         // the same rule.
         d["product"] = nullptr;
       },
       {ValueRefused(ReleaseRule::Product, "schema", "\"2\""), ValueRefused(ReleaseRule::Product, "product", "null")}},
      {"version", [](json& d) { d["version"] = "1.0+1"; }, {ValueRefused(ReleaseRule::Version, "version", "\"1.0+1\"")}},
      {"version of 61", [](json& d) { d["version"] = std::string(61, 'v'); },
       {ValueRefused(ReleaseRule::Version, "version", "\"" + std::string(61, 'v') + "\"")}},
      // Files that are not a list: nothing listed to judge further.
      {"files object", [](json& d) { d["files"] = json::object({{"a", 1}}); },
       {[] {
         ReleaseRefusal refusal = ListRefused(0);
         // For a value that is not an array the refusal keeps its JSON text, and the required
         // files are not reported as missing.
         refusal.value = "{\"a\":1}";
         return refusal;
       }()}},
      {"files empty", [](json& d) { d["files"] = json::array(); },
       [] {
         // An empty array is still a list, so the checks go on: one refusal for the list itself
         // and then one for each of the ten required files.
         std::vector<ReleaseRefusal> expected = {ListRefused(0)};
         for (const ReleaseRefusal& missing : Missing({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) expected.push_back(missing);
         return expected;
       }()},
      {"files 10001", [](json& d) { FillFiles(d, 10001); }, {ListRefused(10001)}},
      {"directory", [](json& d) { d["gameDirectory"] = "client"; },
       {ValueRefused(ReleaseRule::Directory, "gameDirectory", "\"client\"")}},
      // File entries: every part that breaks a rule, and the path's own rule.
      {"entry type", [](json& d) { d["files"].push_back(FileEntry("content/a.exe")); },
       {EntryRefused("content/a.exe", "1", PathFault(PathRule::ContentFileType, 8, 5))}},
      {"entry path of 241 bytes", [&](json& d) { d["files"].push_back(FileEntry(longPath)); },
       {EntryRefused(longPath, "1", PathFault(PathRule::Length, 0, 241))}},
      {"entry size 2^40+1", [](json& d) { d["files"].push_back(FileEntry("content/a.vpk", (uint64_t{1} << 40) + 1)); },
       {EntryRefused("content/a.vpk", "1099511627777", EntryFaults{std::nullopt, false, true, false})}},
      {"entry digest", [](json& d) { d["files"].push_back(FileEntry("content/a.vpk", 5, std::string(64, 'A'))); },
       {EntryRefused("content/a.vpk", "5", EntryFaults{std::nullopt, false, false, true})}},
      {"entry with every fault",
       [](json& d) {
         json entry = FileEntry("content/a#.vpk", 0, "x");
         // Set afterwards, because FileEntry takes a whole number as size. The entry now breaks
         // three rules, yet gives a single refusal with three faults; '#' stands at offset 9,
         // after the nine bytes of "content/a".
         entry["size"] = 1.5;
         d["files"].push_back(entry);
       },
       {EntryRefused("content/a#.vpk", "1.5", EntryFaults{PathRefusal{PathRule::Character, 9, 1}, true, false, true})}},
      // A required file whose entry is refused is not named a second time as missing.
      {"required entry refused", [](json& d) { FirstFile(d)["size"] = -1; },
       {EntryRefused("starfoldascend.exe", "-1", EntryFaults{std::nullopt, true, false, false})}},
      {"duplicate by case", [](json& d) { d["files"].push_back(FileEntry("BIN/Client.DLL")); },
       {PathsRefused(ReleaseRule::DuplicateName, "BIN/Client.DLL", "bin/client.dll")}},
      {"three of one name",
       [](json& d) {
         d["files"].push_back(FileEntry("Bin/Client.dll"));
         // Both repeats are compared with the first one listed, so this one names bin/client.dll
         // and not the spelling just before it.
         d["files"].push_back(FileEntry("bin/CLIENT.dll"));
       },
       {PathsRefused(ReleaseRule::DuplicateName, "Bin/Client.dll", "bin/client.dll"),
        PathsRefused(ReleaseRule::DuplicateName, "bin/CLIENT.dll", "bin/client.dll")}},
      {"server-only twice",
       [](json& d) {
         d["files"].push_back(FileEntry("bin/dedicated.dll"));
         d["files"].push_back(FileEntry("BIN/Dedicated.dll"));
       },
       {}},
      {"conflict by case",
       [](json& d) {
         d["files"].push_back(FileEntry("content/pak.vpk"));
         d["files"].push_back(FileEntry("Content/PAK.vpk/a.vpk"));
       },
       {PathsRefused(ReleaseRule::ConflictingPath, "content/pak.vpk", "Content/PAK.vpk/a.vpk")}},
      // One refusal per file in the way, naming the first path below it.
      {"conflicts in a chain",
       [](json& d) {
         // Listed out of order on purpose: the check works on the sorted paths. content/a.vpk has
         // three paths below it but is refused once, with content/a.vpk/b.vpk, the first of them
         // in order.
         d["files"].push_back(FileEntry("content/a.vpk/b.vpk/c.vpk"));
         d["files"].push_back(FileEntry("content/a.vpk/b.vpk"));
         d["files"].push_back(FileEntry("content/a.vpk"));
         d["files"].push_back(FileEntry("content/a.vpk/z.vpk"));
       },
       {PathsRefused(ReleaseRule::ConflictingPath, "content/a.vpk", "content/a.vpk/b.vpk"),
        PathsRefused(ReleaseRule::ConflictingPath, "content/a.vpk/b.vpk", "content/a.vpk/b.vpk/c.vpk")}},
      {"required missing", [](json& d) { d["files"].erase(2); }, Missing({2})},
      {"required empty, as written",
       [](json& d) { FirstFile(d) = FileEntry("StarfoldAscend.exe", 0); },
       {RequiredRefused("StarfoldAscend.exe", true)}},
      {"required missing and empty",
       [](json& d) {
         // The higher index goes first, so that erasing it does not move the entry at 3. After
         // both, the entry that stood at 6 stands at 5. The refusals follow the order of the
         // required files, missing and empty ones mixed.
         d["files"].erase(9);
         d["files"].erase(3);
         d["files"][5]["size"] = uint64_t{0};  // bin/steam_api64.dll, now sixth
       },
       {RequiredRefused("bin/engine.dll", false), RequiredRefused("bin/steam_api64.dll", true),
        RequiredRefused("content/starfoldascend_dir.vpk", false)}},
  };
  for (const RefusalCase& c : cases) {
    json document = ValidReleaseDocument();
    c.change(document);
    const ReleaseCheck check = CheckRelease(document);
    // Compared as text first for a readable difference, then as values, so that equality does not
    // rest on what Describe prints.
    EXPECT_EQ(Described(check.refusals), Described(c.expected)) << c.name;
    EXPECT_EQ(check.refusals, c.expected) << c.name;
    // Refused values are no JSON errors: each document here is checked to its end.
    EXPECT_FALSE(check.malformed) << c.name;
  }
}

TEST(CheckReleaseTest, EveryRuleInCheckingOrderAndTheFirstIsWhatTheLauncherRaises) {
  // After the changes below, the array holds the ten required files at 0 to 9,
  // content/pak.vpk/a.vpk at 10, content/a.exe at 11, Bin/Client.dll at 12 and content/pak.vpk at
  // 13. The steps further down rely on these positions.
  json document = ValidReleaseDocument();
  FirstFile(document)["size"] = uint64_t{0};                         // required file empty
  document["files"].push_back(FileEntry("content/pak.vpk/a.vpk"));   // needs a folder...
  document["files"].push_back(FileEntry("content/a.exe"));           // bad entry
  document["files"].push_back(FileEntry("Bin/Client.dll"));          // duplicate
  document["files"].push_back(FileEntry("content/pak.vpk"));         // ...where this file stands
  document["gameDirectory"] = "x";
  document["version"] = "";
  document["product"] = "other";
  document["serial"] = -1;  // not a rule of the file list

  const std::vector<ReleaseRefusal> expected = {
      ValueRefused(ReleaseRule::Product, "product", "\"other\""),
      ValueRefused(ReleaseRule::Version, "version", "\"\""),
      ValueRefused(ReleaseRule::Directory, "gameDirectory", "\"x\""),
      EntryRefused("content/a.exe", "1", PathFault(PathRule::ContentFileType, 8, 5)),
      PathsRefused(ReleaseRule::DuplicateName, "Bin/Client.dll", "bin/client.dll"),
      PathsRefused(ReleaseRule::ConflictingPath, "content/pak.vpk", "content/pak.vpk/a.vpk"),
      RequiredRefused("starfoldascend.exe", true),
  };
  EXPECT_EQ(Described(CheckRelease(document).refusals), Described(expected));

  // Each fixed in turn, the next one leads, and ValidateRelease raises exactly its message.
  const std::vector<std::pair<std::function<void(json&)>, const char*>> fixes = {
      {[](json&) {}, NotForProduct},
      {[](json& d) { d["product"] = "vexa"; }, BadVersion},
      {[](json& d) { d["version"] = "2"; }, BadDirectory},
      {[](json& d) { d.erase("gameDirectory"); }, BadEntry},
      {[](json& d) { d["files"].erase(11); }, Duplicates},
      {[](json& d) { d["files"].erase(11); }, Conflicts},
      {[](json& d) { d["files"].erase(10); }, MissingRequired},
      {[](json& d) { FirstFile(d)["size"] = uint64_t{1}; }, Valid},
  };
  for (const auto& [fix, message] : fixes) {
    fix(document);
    const ReleaseCheck check = CheckRelease(document);
    EXPECT_EQ(Validate(document), message);
    // No refusals and no error raised must coincide, just as the first refusal and the message do.
    EXPECT_EQ(check.refusals.empty() ? std::string(Valid) : ReleaseRuleMessage(check.refusals.front().rule), message);
  }
}

TEST(CheckReleaseTest, TheFirstRefusalMatchesValidateReleaseOnEveryValidationCase) {
  for (const ValidationCase& c : ValidationCases()) {
    json document = ValidReleaseDocument();
    c.change(document);
    const std::string checked = ErrorOf([&] {
      const ReleaseCheck check = CheckRelease(document);
      // Raises the first refusal as ValidateRelease would, so both outcomes pass through ErrorOf.
      // A JSON error before any refusal leaves CheckRelease as an exception and takes the same
      // way.
      if (!check.refusals.empty()) throw std::runtime_error(ReleaseRuleMessage(check.refusals.front().rule));
    });
    EXPECT_EQ(checked, c.expected) << c.name;
  }
}

TEST(CheckReleaseTest, AJsonErrorAfterARefusalEndsTheChecksAndIsKept) {
  json document = ValidReleaseDocument();
  document["version"] = "";
  document["files"].push_back(FileEntry("content/a.exe"));
  // A path that is a number is a JSON type error and no refusal: it ends the checks at this entry,
  // so neither the entry after it nor the required files are judged.
  document["files"].push_back(json{{"path", 7}, {"size", 1}, {"sha256", test::FakeDigest()}});
  document["files"].push_back(FileEntry("content/b.exe"));  // after the malformed entry: not reached

  const ReleaseCheck check = CheckRelease(document);
  EXPECT_EQ(Described(check.refusals),
            Described({ValueRefused(ReleaseRule::Version, "version", "\"\""),
                       EntryRefused("content/a.exe", "1", PathFault(PathRule::ContentFileType, 8, 5))}));
  // Must stop the test when there is no exception, because rethrowing a null exception_ptr is
  // undefined.
  ASSERT_TRUE(check.malformed);
  EXPECT_EQ(ErrorOf([&] { std::rethrow_exception(check.malformed); }), InvalidRecordText);
  // With a refusal found before the JSON error, the refusal decides what ValidateRelease raises.
  EXPECT_EQ(Validate(document), BadVersion);

  // Before any refusal, the JSON library's error is raised as ValidateRelease raises it.
  document["version"] = "1";
  // Removes content/a.exe, the first entry after the ten required files. With the version valid
  // again, the malformed entry is now the first problem.
  document["files"].erase(10);
  // ErrorOf gives one text for errors of the JSON library, so the exceptions are caught here to
  // compare their exact wording. If nothing were thrown, the strings would stay empty and the
  // comparison would fail.
  std::string raised;
  std::string validated;
  try {
    CheckRelease(document);
  } catch (const nlohmann::json::exception& error) {
    raised = error.what();
  }
  try {
    ValidateRelease(document);
  } catch (const nlohmann::json::exception& error) {
    validated = error.what();
  }
  EXPECT_EQ(raised, "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number");
  EXPECT_EQ(validated, raised);
}

TEST(CheckReleaseTest, EachRuleHasTheLaunchersMessage) {
  // Includes the rule for the serial, which CheckRelease does not apply: a document with serial -1
  // gets no refusal for it above.
  const std::pair<ReleaseRule, const char*> messages[] = {
      {ReleaseRule::Product, NotForProduct},        {ReleaseRule::Version, BadVersion},
      {ReleaseRule::FileList, BadFileList},         {ReleaseRule::Directory, BadDirectory},
      {ReleaseRule::Entry, BadEntry},               {ReleaseRule::DuplicateName, Duplicates},
      {ReleaseRule::ConflictingPath, Conflicts},    {ReleaseRule::RequiredFile, MissingRequired},
      {ReleaseRule::Serial, "The release serial is invalid."},
  };
  for (const auto& [rule, message] : messages) EXPECT_STREQ(ReleaseRuleMessage(rule), message);
}

TEST(CheckReleaseProductTest, ChecksOnlyProductAndSchema) {
  // Neither version nor files are present, and that is accepted: the product can be judged before
  // the rest of the document.
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}, {"product", "vexa"}}); }), Valid);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}, {"product", "other"}}); }), NotForProduct);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}}); }), InvalidRecordText);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json("text")); }), InvalidRecordText);
}

TEST(ValidateReleaseOfProductTest, AppliesEveryRuleButTheProductsWhichTheCallerHasChecked) {
  json document = ValidReleaseDocument();
  document["product"] = "other";
  // A product that ValidateRelease refuses passes here, so a caller that skips CheckReleaseProduct
  // gets no product check at all.
  EXPECT_EQ(ErrorOf([&] { ValidateReleaseOfProduct(document); }), Valid);
  document["version"] = "";
  EXPECT_EQ(ErrorOf([&] { ValidateReleaseOfProduct(document); }), "The release version is invalid.");
  document.erase("files");
  // The version is made valid again because it is judged before the files; otherwise its message
  // would hide the JSON error for the missing key.
  document["version"] = "1.0";
  EXPECT_EQ(ErrorOf([&] { ValidateReleaseOfProduct(document); }), InvalidRecordText);
}

TEST(ValidateReleaseTest, AnEntryKeepsTheChunkIndexItNamesAndIgnoresOneItCannotRead) {
  json document = ValidReleaseDocument();
  const std::string digest(64, 'c');
  document["files"][0]["chunks"] = {{"sha256", digest}, {"size", 76u}};
  // An index name that cannot be read costs the entry only its index; the file and the release
  // stay valid.
  document["files"][1]["chunks"] = {{"sha256", "not a digest"}, {"size", 76u}};
  const Release release = ValidateRelease(document);
  // Entries are keyed by lower-cased path, so the path from the document is converted before the
  // lookup.
  const Entry& named = release.entries.at(ToLowerAscii(document["files"][0]["path"].get<std::string>()));
  const Entry& unread = release.entries.at(ToLowerAscii(document["files"][1]["path"].get<std::string>()));
  ASSERT_TRUE(named.chunks.has_value());
  EXPECT_EQ(*named.chunks, (ChunkIndexName{digest, 76}));
  EXPECT_FALSE(unread.chunks.has_value());
}

TEST(ReadContentNamesTest, OnlyTheValueTrueSaysSo) {
  EXPECT_FALSE(ReadContentNames(json::object()));
  // Values that other languages treat as true, such as 1, "true" or an array holding true, do not
  // count, and they raise no error either.
  for (const auto& [value, expected] : std::vector<std::pair<json, bool>>{
           {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}, {json::array({true}), false}}) {
    EXPECT_EQ(ReadContentNames(json{{"contentNames", value}}), expected) << value.dump();
  }
  json document = ValidReleaseDocument();
  // The valid document has no such key, which reads as false.
  EXPECT_FALSE(ValidateRelease(document).contentNames);
  document["contentNames"] = true;
  EXPECT_TRUE(ValidateRelease(document).contentNames);
}

TEST(ParseReleaseTextTest, StrictJson) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"a": [1, 2], "b": "\u00e9"})", true},
      {"{\"a\": \"\xC3\xA9\"}", true},
      {"{\"a\": 1} // note", false},
      {"/* note */ {\"a\": 1}", false},
      {"{\"a\": 1,}", false},
      {"{\"a\": \"\xC3\"}", false},      // truncated UTF-8 sequence
      {"{\"a\": \"\xFF\"}", false},      // invalid UTF-8 byte
      {"{\"a\": 1} {\"b\": 2}", false},  // trailing content
      {"", false},
  };
  for (const Case& c : cases) {
    // The document is parsed but not validated, so any well-formed JSON passes here, whatever its
    // keys.
    EXPECT_EQ(ErrorOf([&] { ParseReleaseText(c.text); }), c.valid ? Valid : InvalidRecordText) << c.text;
  }
}

TEST(FileListTextTest, CompactSortedKeysAndUtf8Output) {
  // The two documents differ in key order, spacing, version and in which of the two accented
  // letters is escaped, but their file lists mean the same.
  const json first = ParseReleaseText(
      "{\"version\": \"1\", \"files\": [ {\"size\": 5, \"sha256\": \"ab\", \"path\": \"a\", \"note\": \"\xC3\xA9\\u00e8\"} ]}");
  const json second = ParseReleaseText(
      "{\"files\":[{\"path\":\"a\",\"note\":\"\\u00e9\xC3\xA8\",\"sha256\":\"ab\",\"size\":5}],\"version\":\"2\"}");
  const std::string expected = "[{\"note\":\"\xC3\xA9\xC3\xA8\",\"path\":\"a\",\"sha256\":\"ab\",\"size\":5}]";
  // Both give the same bytes, so two lists can be compared as text however they were written: keys
  // sorted, no spaces, letters as UTF-8 and not as escapes. The version plays no part.
  EXPECT_EQ(FileListText(first), expected);
  EXPECT_EQ(FileListText(second), expected);
}

TEST(FileListTextTest, InvalidUtf8IsAnError) {
  // Built as a value, because ParseReleaseText would already refuse these bytes. The error
  // therefore comes from writing the text.
  json document = {{"files", json::array({{{"path", "a\xFF"}}})}};
  EXPECT_EQ(ErrorOf([&] { FileListText(document); }), InvalidRecordText);
  // A document without "files" is an error too, not an empty list.
  EXPECT_EQ(ErrorOf([] { FileListText(json::object()); }), InvalidRecordText);
}

TEST(ReadReleaseSerialTest, AnUnsignedIntegerOrZeroWhenAbsent) {
  constexpr char BadSerial[] = "The release serial is invalid.";
  const struct {
    const char* serial;  // the text after "serial": in the document, or null for no key
    const char* expected;
    uint64_t value;
  } cases[] = {
      {nullptr, Valid, 0},
      {"0", Valid, 0},
      {"7", Valid, 7},
      {"18446744073709551615", Valid, std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", BadSerial, 0},  // read as a floating-point number
      {"-1", BadSerial, 0},
      {"1.5", BadSerial, 0},
      {"3.0", BadSerial, 0},
      {"3e0", BadSerial, 0},
      {"\"3\"", BadSerial, 0},
      {"null", BadSerial, 0},
      {"true", BadSerial, 0},
      {"[3]", BadSerial, 0},
  };
  for (const auto& c : cases) {
    // The value is placed into the text as it stands, so the parser sets its type: 3.0 and 3e0
    // equal 3 but arrive as floating-point numbers and are refused.
    const std::string text = c.serial ? std::string("{\"serial\": ") + c.serial + "}" : "{}";
    // A refused serial throws before the assignment, which is why the refused cases expect 0.
    uint64_t value = 0;
    EXPECT_EQ(ErrorOf([&] { value = ReadReleaseSerial(ParseReleaseText(text)); }), c.expected) << text;
    EXPECT_EQ(value, c.value) << text;
  }
}

TEST(ReadReleaseSerialTest, TheRefusalHoldsTheValue) {
  // No refusal for a missing serial, as for a valid one: documents without the key stay
  // acceptable.
  EXPECT_FALSE(CheckReleaseSerial(ParseReleaseText("{}")));
  EXPECT_FALSE(CheckReleaseSerial(ParseReleaseText("{\"serial\": 4}")));
  const std::pair<const char*, const char*> cases[] = {{"-3", "-3"}, {"\"3\"", "\"3\""}, {"3.0", "3.0"}, {"[3]", "[3]"}};
  for (const auto& [text, value] : cases) {
    // The refusal quotes the value as JSON text, so the string "3" keeps its quotes and can be
    // told from the number.
    const std::optional<ReleaseRefusal> refusal = CheckReleaseSerial(ParseReleaseText(std::string("{\"serial\": ") + text + "}"));
    ASSERT_TRUE(refusal) << text;
    EXPECT_EQ(Describe(*refusal), Describe(ValueRefused(ReleaseRule::Serial, "serial", value)));
  }
}

TEST(ReadReleaseSerialTest, ValidationIgnoresTheSerial) {
  json document = ValidReleaseDocument();
  // Reading the serial is a separate call: a document can pass ValidateRelease while
  // ReadReleaseSerial would refuse it.
  document["serial"] = "not a number";
  EXPECT_EQ(Validate(document), Valid);
}

}  // namespace
}  // namespace vexa
