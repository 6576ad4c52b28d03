#include "core/path_length.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/release_list.h"
#include "tests/core/release_test_util.h"
#include "tests/support/error_text.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::FileEntry;

constexpr uint64_t MiB64 = uint64_t{64} << 20;

struct FileSpec {
  std::string path;
  uint64_t size;
};

// The ten required files (1 byte each) and the files given; a required path given takes its size.
Release ReleaseWith(const std::vector<FileSpec>& files) {
  nlohmann::json document = test::ValidReleaseDocument();
  nlohmann::json& list = document["files"];
  for (const FileSpec& file : files) {
    const auto listed =
        std::find_if(list.begin(), list.end(), [&](const nlohmann::json& entry) { return entry["path"] == file.path; });
    if (listed != list.end()) {
      (*listed)["size"] = file.size;
    } else {
      list.push_back(FileEntry(file.path, file.size));
    }
  }
  return ValidateRelease(document);
}

std::string TooLong(size_t longest) {
  return "This folder's path is too long: choose a folder whose path has at most " +
         std::to_string(longest) + " characters.";
}

// Every figure is counted by hand from the names: "\.vexa-launcher" is 15 characters after the
// folder, "\staging" 8 more (23), "\.ranges" 8 more (31); a temporary copy adds "." + ten digits +
// ".tmp" (15). A file path may have 259 characters, a folder that the launcher creates 247.
TEST(PathLengthTest, TheLongestPathsOfARelease) {
  const std::string deepFolder = "content/" + std::string(150, 'd');
  const struct {
    const char* name;
    std::vector<FileSpec> files;
    size_t file;
    size_t folder;
    std::optional<size_t> longest;
  } cases[] = {
      // "\.vexa-launcher\staging\content\starfoldascend_dir.vpk" (23 + 1 + 30); the folder above it.
      {"required files only", {}, 54, 31, 205},
      // The temporary copy of "\.vexa-launcher\staging\.ranges\content\sound\big.vpk" (31 + 1 + 21 + 15);
      // "\.vexa-launcher\staging\.ranges\content\sound" (31 + 1 + 13).
      {"a file of 64 MiB", {{"content/sound/big.vpk", MiB64}}, 68, 45, 191},
      // One byte less has no resume record; its staged copy (23 + 1 + 21) is shorter than the
      // required files', its folder "\.vexa-launcher\staging\content\sound" (23 + 1 + 13) is not.
      {"one byte under 64 MiB", {{"content/sound/big.vpk", MiB64 - 1}}, 54, 37, 205},
      // A top-level file of 64 MiB: its record's copy 31 + 1 + 18 + 15; ".ranges" itself is created.
      {"a top-level file of 64 MiB", {{"starfoldascend.exe", MiB64}}, 65, 31, 194},
      // A short name in a deep folder: the folder rule decides, 247 - (23 + 1 + 158) = 65 before
      // 259 - (23 + 1 + 164) = 71.
      {"a deep folder", {{deepFolder + "/a.vpk", 1}}, 188, 182, 65},
      // The staged copy of a 231-character path reaches 255: only a 4-character folder ("C:\a") fits.
      {"paths that fit only the shortest folder", {{"content/" + std::string(219, 'x') + ".vpk", 1}}, 255, 31, 4},
      {"paths that fit no folder", {{"content/" + std::string(220, 'x') + ".vpk", 1}}, 256, 31, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PathReach reach = SyncPathReach(ReleaseWith(c.files));
    EXPECT_EQ(reach.file, c.file);
    EXPECT_EQ(reach.folder, c.folder);
    EXPECT_EQ(LongestFolderFor(reach), c.longest);
  }
}

// "\content\starfoldascend_dir.vpk" (31) is longer than "\.vexa-launcher\update.lock" (27),
// "\.vexa-launcher\pending" (23) and "\StarfoldAscend-SP.exe" (22); the state folder is 15.
TEST(PathLengthTest, TheLongestPathsOfStartingTheGame) {
  const PathReach reach = PlayPathReach();
  EXPECT_EQ(reach.file, 31u);
  EXPECT_EQ(reach.folder, 15u);
  EXPECT_EQ(LongestFolderFor(reach), 228u);
}

TEST(PathLengthTest, AFolderUpToTheLimitPassesAndOneCharacterMoreIsRefused) {
  const PathReach reach = SyncPathReach(ReleaseWith({}));  // 205 characters
  const std::wstring drive = L"C:\\";
  const wchar_t gamepad[] = L"\U0001F3AE";  // two UTF-16 code units
  const struct {
    const char* name;
    std::wstring folder;
    std::string error;
  } cases[] = {
      {"205 characters", drive + std::wstring(202, L'a'), "no error"},
      {"206 characters", drive + std::wstring(203, L'a'), TooLong(205)},
      {"205 code units with a character outside the BMP", drive + std::wstring(199, L'a') + L"\\" + gamepad,
       "no error"},
      {"206 code units with a character outside the BMP", drive + std::wstring(200, L'a') + L"\\" + gamepad,
       TooLong(205)},
      {"the shortest folder", L"C:\\a", "no error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { CheckFolderPathLength(c.folder, reach); }), c.error);
  }
}

TEST(PathLengthTest, AReleaseThatFitsNoFolderIsRefusedAsSuch) {
  const PathReach reach = SyncPathReach(ReleaseWith({{"content/" + std::string(220, 'x') + ".vpk", 1}}));
  EXPECT_EQ(ErrorOf([&] { CheckFolderPathLength(L"C:\\a", reach); }),
            "The release's file paths are too long for any installation folder.");
}

}  // namespace
}  // namespace vexa
