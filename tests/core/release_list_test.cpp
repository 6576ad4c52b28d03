#include "core/release_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "tests/core/release_test_util.h"
#include "tests/support/error_text.h"

namespace vexa {
namespace {

using nlohmann::json;
using test::ErrorOf;
using test::FileEntry;
using test::InvalidRecordText;
using test::ValidReleaseDocument;

constexpr char NotForProduct[] = "This release list is not for Starfold Ascend.";
constexpr char BadVersion[] = "The release version is invalid.";
constexpr char BadFileList[] = "The release file list is invalid.";
constexpr char BadDirectory[] = "The release must use the Client download directory.";
constexpr char BadEntry[] = "The release contains an invalid file entry.";
constexpr char Duplicates[] = "The release contains duplicate file names.";
constexpr char Conflicts[] = "The release contains conflicting paths.";
constexpr char MissingRequired[] = "The release is missing required game files.";
constexpr const char* Valid = test::NoError;

std::string Validate(const json& document) {
  return ErrorOf([&] { ValidateRelease(document); });
}

// Adds ordinary content files until "files" has the given number of elements.
void FillFiles(json& document, size_t count) {
  json& files = document["files"];
  for (size_t i = files.size(); i < count; ++i) files.push_back(FileEntry("content/f" + std::to_string(i) + ".vpk"));
}

json& FirstFile(json& document) { return document["files"][0]; }

struct ValidationCase {
  const char* name;
  std::function<void(json&)> change;
  const char* expected;
};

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
         d["files"].push_back(FileEntry("Content/PAK.vpk/a.vpk"));
       },
       Conflicts},
      {"conflict behind a sibling",
       [](json& d) {
         // "pak.vpk-x/..." sorts between "pak.vpk" and "pak.vpk/...".
         d["files"].push_back(FileEntry("content/pak.vpk"));
         d["files"].push_back(FileEntry("content/pak.vpk-x/a.vpk"));
         d["files"].push_back(FileEntry("content/pak.vpk/deep/a.vpk"));
       },
       Conflicts},
      {"no conflict with a longer name",
       [](json& d) {
         d["files"].push_back(FileEntry("content/pak.vpk"));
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
         FirstFile(d)["sha256"] = "A";
       },
       BadDirectory},
      {"duplicate found in array order before a later bad entry",
       [](json& d) {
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
  document["files"].push_back(FileEntry("content/extra.vpk", 123456789));
  const std::string text = document.dump();
  const std::string placeholder = "123456789";
  for (const Case& c : cases) {
    std::string changed = text;
    changed.replace(changed.find(placeholder), placeholder.size(), c.written);
    EXPECT_EQ(ErrorOf([&] { ValidateRelease(ParseReleaseText(changed)); }), c.expected) << c.written;
  }
}

TEST(ValidateReleaseTest, EachRequiredFileMustBeListed) {
  for (size_t i = 0; i < RequiredGameFiles.size(); ++i) {
    json document = ValidReleaseDocument();
    document["files"].erase(i);
    document["files"].push_back(FileEntry("content/other.vpk"));
    EXPECT_EQ(Validate(document), MissingRequired) << RequiredGameFiles[i];
  }
}

TEST(ValidateReleaseTest, BuildsTheReleaseInByteOrderOfLowerCasedPaths) {
  json document = ValidReleaseDocument();
  document["version"] = "2.5.1-beta";
  document["gameDirectory"] = "Client";
  document["files"].push_back(FileEntry("Content/Maps/B.bsp", 300, test::FakeDigest('b')));
  document["files"].push_back(FileEntry("content/maps/a.bsp", 200));
  document["files"].push_back(FileEntry("content/maps_x.vpk", 0));
  document["files"].push_back(FileEntry("bin/dedicated.dll", 5000));  // server-only: dropped
  document["launcher"] = {{"ignored", true}};

  const Release release = ValidateRelease(document);

  EXPECT_EQ(release.version, L"2.5.1-beta");
  EXPECT_TRUE(release.usesClientDirectory);
  EXPECT_EQ(release.totalBytes, 10u + 300u + 200u);
  std::vector<std::string> keys;
  for (const auto& [key, entry] : release.entries) keys.push_back(key);
  const std::vector<std::string> expected = {
      "bin/client.dll",     "bin/engine.dll",    "bin/launcher.dll",       "bin/server.dll",
      "bin/steam_api64.dll", "cfg/gameinfo.txt", "content/maps/a.bsp",     "content/maps/b.bsp",
      "content/maps_x.vpk", "content/starfoldascend_dir.vpk", "content/version.inf", "starfoldascend-sp.exe",
      "starfoldascend.exe"};
  EXPECT_EQ(keys, expected);
  const Entry& mixed = release.entries.at("content/maps/b.bsp");
  EXPECT_EQ(mixed.path, "Content/Maps/B.bsp");
  EXPECT_EQ(mixed.size, 300u);
  EXPECT_EQ(mixed.sha256, test::FakeDigest('b'));
  EXPECT_FALSE(release.entries.contains("bin/dedicated.dll"));
}

TEST(ValidateReleaseTest, WithoutGameDirectoryFilesComeFromTheBaseUrl) {
  EXPECT_FALSE(ValidateRelease(ValidReleaseDocument()).usesClientDirectory);
}

TEST(CheckReleaseProductTest, ChecksOnlyProductAndSchema) {
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}, {"product", "vexa"}}); }), Valid);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}, {"product", "other"}}); }), NotForProduct);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json{{"schema", 2}}); }), InvalidRecordText);
  EXPECT_EQ(ErrorOf([] { CheckReleaseProduct(json("text")); }), InvalidRecordText);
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
    EXPECT_EQ(ErrorOf([&] { ParseReleaseText(c.text); }), c.valid ? Valid : InvalidRecordText) << c.text;
  }
}

TEST(FileListTextTest, CompactSortedKeysAndUtf8Output) {
  const json first = ParseReleaseText(
      "{\"version\": \"1\", \"files\": [ {\"size\": 5, \"sha256\": \"ab\", \"path\": \"a\", \"note\": \"\xC3\xA9\\u00e8\"} ]}");
  const json second = ParseReleaseText(
      "{\"files\":[{\"path\":\"a\",\"note\":\"\\u00e9\xC3\xA8\",\"sha256\":\"ab\",\"size\":5}],\"version\":\"2\"}");
  const std::string expected = "[{\"note\":\"\xC3\xA9\xC3\xA8\",\"path\":\"a\",\"sha256\":\"ab\",\"size\":5}]";
  EXPECT_EQ(FileListText(first), expected);
  EXPECT_EQ(FileListText(second), expected);
}

TEST(FileListTextTest, InvalidUtf8IsAnError) {
  json document = {{"files", json::array({{{"path", "a\xFF"}}})}};
  EXPECT_EQ(ErrorOf([&] { FileListText(document); }), InvalidRecordText);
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
    const std::string text = c.serial ? std::string("{\"serial\": ") + c.serial + "}" : "{}";
    uint64_t value = 0;
    EXPECT_EQ(ErrorOf([&] { value = ReadReleaseSerial(ParseReleaseText(text)); }), c.expected) << text;
    EXPECT_EQ(value, c.value) << text;
  }
}

TEST(ReadReleaseSerialTest, ValidationIgnoresTheSerial) {
  json document = ValidReleaseDocument();
  document["serial"] = "not a number";
  EXPECT_EQ(Validate(document), Valid);
}

}  // namespace
}  // namespace vexa
