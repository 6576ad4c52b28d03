// The settings file beside the launcher: loading with its defaults, the written layout, and the
// readiness test of an installation folder.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "tests/support/padded_text.h"
#include "ui/install_state.h"
#include "ui/settings.h"

namespace vexa {
namespace {

using test::MakeInstallation;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Runs loading, saving and readiness checks against real files in temporary folders that last for
// one test body. The table tests build a folder state or a settings value from their row, make one
// call and compare the result, so a new case is normally just a new row. Expected folders are
// written with a placeholder, because the temporary path is known only at run time. The values
// here are single bits, so a row can combine them: LauncherFolderReady | ClientReady is 3, and
// both installations are then created.
enum Setup : unsigned {
  Nothing = 0,
  LauncherFolderReady = 1,
  ClientReady = 2,
  PendingFileInLauncherFolder = 4,
  PendingFolderInLauncherFolder = 8,
};

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // settings file bytes; none: no file
  unsigned setup;
  std::wstring expectedFolder;      // "{L}" stands for the launcher folder
  bool expectedSinglePlayer;
};

// Replaces only the first placeholder, whose three characters are the 3 passed to replace. With
// the launcher in C:\T, "{L}\Client" becomes C:\T\Client. Text without a placeholder, such as
// Z:\Games\SA, comes back unchanged, so absolute rows can pass through here too.
std::wstring Expand(std::wstring text, const std::filesystem::path& launcherFolder) {
  const size_t at = text.find(L"{L}");
  if (at != std::wstring::npos) text.replace(at, 3, launcherFolder.wstring());
  return text;
}

using test::Padded;

class LoadSettingsTest : public testing::TestWithParam<LoadCase> {};

// The disk state must be complete before LoadSettings runs, since the default folder depends on
// which installations are found there.
TEST_P(LoadSettingsTest, ReadsTheFileOrFallsBackToTheDefault) {
  const LoadCase& c = GetParam();
  TempDir launcher;
  if (c.setup & LauncherFolderReady) MakeInstallation(launcher.path());
  if (c.setup & ClientReady) MakeInstallation(launcher / L"Client");
  // The marker is added on top of whatever installation the row asked for, so the marker alone
  // turns a ready launcher folder into one that is passed over.
  if (c.setup & PendingFileInLauncherFolder) WriteBytes(launcher / L".vexa-launcher" / L"pending", "update in progress\n");
  if (c.setup & PendingFolderInLauncherFolder) std::filesystem::create_directories(launcher / L".vexa-launcher" / L"pending");
  if (c.file) WriteBytes(launcher / L"VEXA-Launcher.json", *c.file);

  const LauncherSettings settings = LoadSettings(launcher.path());
  EXPECT_EQ(settings.installPath.wstring(), Expand(c.expectedFolder, launcher.path()));
  EXPECT_EQ(settings.singlePlayer, c.expectedSinglePlayer);
}

// The limit is inclusive: at 131072 bytes the file still counts, and its row expects Games and
// true. Both constants wrap the same valid object, so only the size decides between them.
const std::string ExactLimit = Padded(R"({"installPath":"Games","singlePlayer":true})", 131072);
// One byte more and both values fall back to their defaults, which shows that the file is ignored
// as a whole.
const std::string OverLimit = Padded(R"({"installPath":"Games","singlePlayer":true})", 131073);

// Without a usable installPath the order is the launcher folder if ready, then Client if ready,
// then StarfoldAscend, which need not exist. A refused value takes the same route, which is why
// EmptyRefused expects the launcher folder itself. Relative values are resolved against the
// launcher folder and normalized: "Games/./SA" gives {L}\Games\SA, while "." leaves a trailing
// backslash. Row names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadSettingsTest,
    testing::Values(
        LoadCase{"NoFileLauncherFolderReady", std::nullopt, LauncherFolderReady, L"{L}", false},
        LoadCase{"NoFileClientReady", std::nullopt, ClientReady, L"{L}\\Client", false},
        LoadCase{"NoFileBothReady", std::nullopt, LauncherFolderReady | ClientReady, L"{L}", false},
        LoadCase{"NoFileNothingReady", std::nullopt, Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"PendingFileMovesOn", std::nullopt, LauncherFolderReady | ClientReady | PendingFileInLauncherFolder,
                 L"{L}\\Client", false},
        LoadCase{"PendingFolderMovesOn", std::nullopt, LauncherFolderReady | PendingFolderInLauncherFolder,
                 L"{L}\\StarfoldAscend", false},
        LoadCase{"RelativeWithDot", R"({"installPath": "Games/./SA"})", Nothing, L"{L}\\Games\\SA", false},
        LoadCase{"RelativeDot", R"({"installPath": "."})", Nothing, L"{L}\\", false},
        LoadCase{"AbsoluteWithDotDot", R"({"installPath": "Z:\\Games\\X\\..\\SA"})", Nothing, L"Z:\\Games\\SA",
                 false},
        LoadCase{"AbsoluteForwardSlashes", R"({"installPath": "Z:/Games//SA"})", Nothing, L"Z:\\Games\\SA", false},
        LoadCase{"NetworkPathKept", R"({"installPath": "\\\\server\\share\\SA"})", Nothing,
                 L"\\\\server\\share\\SA", false},
        LoadCase{"NetworkPathWithForwardSlashes", R"({"installPath": "//server/share/./SA"})", Nothing,
                 L"\\\\server\\share\\SA", false},
        LoadCase{"DevicePathKept", R"({"installPath": "\\\\?\\Z:\\Games"})", Nothing, L"\\\\?\\Z:\\Games", false},
        LoadCase{"NonAsciiFolder", "{\"installPath\": \"Spiele/\xC3\x84ther\"}", Nothing, L"{L}\\Spiele\\\u00C4ther",
                 false},
        LoadCase{"DriveRelativeRefused", R"({"installPath": "Z:Games"})", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"LeadingSeparatorRefused", R"({"installPath": "\\Games\\SA"})", Nothing, L"{L}\\StarfoldAscend",
                 false},
        LoadCase{"EmptyRefused", R"({"installPath": ""})", LauncherFolderReady, L"{L}", false},
        LoadCase{"NumberRefused", R"({"installPath": 5})", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"NullRefused", R"({"installPath": null})", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"SinglePlayerTrue", R"({"singlePlayer": true})", Nothing, L"{L}\\StarfoldAscend", true},
        LoadCase{"SinglePlayerOneIsFalse", R"({"singlePlayer": 1})", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"SinglePlayerStringIsFalse", R"({"singlePlayer": "true"})", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"ExactlyAtTheLimitIsRead", ExactLimit, Nothing, L"{L}\\Games", true},
        LoadCase{"OverTheLimitIsIgnored", OverLimit, Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"InvalidJson", R"({"installPath": "Games",)", Nothing, L"{L}\\StarfoldAscend", false},
        LoadCase{"CommentsAreInvalid", "// note\n{\"installPath\": \"Games\"}", Nothing, L"{L}\\StarfoldAscend",
                 false},
        LoadCase{"ArrayIsIgnored", R"(["Games"])", Nothing, L"{L}\\StarfoldAscend", false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Something exists under the file's name but cannot be read as a file; loading must then return
// the defaults and not raise.
TEST(LoadSettings, FolderInPlaceOfTheFileGivesTheDefaults) {
  TempDir launcher;
  std::filesystem::create_directories(launcher / L"VEXA-Launcher.json");
  EXPECT_EQ(LoadSettings(launcher.path()).installPath, launcher / L"StarfoldAscend");
}

// --- saving ---------------------------------------------------------------------------------

std::string SettingsFile(const TempDir& launcher) { return ReadBytes(launcher / L"VEXA-Launcher.json"); }

struct SaveCase {
  const char* name;
  std::wstring folder;  // "{L}" stands for the launcher folder
  bool singlePlayer;
  // The complete file, byte for byte, including the two-space indentation and the final newline.
  std::string expected;
};

class SaveSettingsTest : public testing::TestWithParam<SaveCase> {};

// No settings file exists beforehand, so the result holds just the two keys that saving writes
// itself.
TEST_P(SaveSettingsTest, WritesTheFolderRelativeInsideTheLauncherFolder) {
  const SaveCase& c = GetParam();
  TempDir launcher;
  SaveSettings({Expand(c.folder, launcher.path()), c.singlePlayer}, launcher.path());
  EXPECT_EQ(SettingsFile(launcher), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveSettingsTest,
    testing::Values(
        SaveCase{"BelowTheLauncherFolder", L"{L}\\StarfoldAscend", false,
                 "{\n  \"installPath\": \"StarfoldAscend\",\n  \"singlePlayer\": false\n}\n"},
        SaveCase{"DeeperBelow", L"{L}/Games/./SA/", true,
                 "{\n  \"installPath\": \"Games\\\\SA\",\n  \"singlePlayer\": true\n}\n"},
        SaveCase{"TheLauncherFolder", L"{L}", false, "{\n  \"installPath\": \".\",\n  \"singlePlayer\": false\n}\n"},
        SaveCase{"OtherDrive", L"Z:/tmp/vexa-elsewhere", false,
                 "{\n  \"installPath\": \"Z:\\\\tmp\\\\vexa-elsewhere\",\n  \"singlePlayer\": false\n}\n"},
        SaveCase{"NonAsciiAsUtf8", L"{L}\\\u00C4ther \u6E38\u620F", false,
                 "{\n  \"installPath\": \"\xC3\x84ther \xE6\xB8\xB8\xE6\x88\x8F\",\n  \"singlePlayer\": false\n}\n"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// The folder lies outside the launcher folder once ".." is resolved, so it is stored in full and
// not as "..\Sibling".
TEST(SaveSettings, SiblingFolderIsStoredWithItsFullPath) {
  TempDir launcher;
  SaveSettings({launcher.path() / L".." / L"Sibling", false}, launcher.path());
  // Relies on the launcher path having no trailing separator; otherwise parent_path() would strip
  // only that and name a folder inside the launcher folder.
  const std::string full = ToUtf8((launcher.path().parent_path() / L"Sibling").wstring());
  std::string escaped;
  // Doubles each backslash as JSON does, so C:\T becomes C:\\T.
  for (char c : full) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(SettingsFile(launcher), "{\n  \"installPath\": \"" + escaped + "\",\n  \"singlePlayer\": false\n}\n");
}

// The keys come out in alphabetical order whatever their order in the old file: zeta is first in
// the input and last in the output. Nested values survive but are laid out afresh, while
// localMaster and downloadUrl disappear.
TEST(SaveSettings, KeepsForeignKeysInOrderAndDropsTheRetiredOnes) {
  TempDir launcher;
  WriteBytes(launcher / L"VEXA-Launcher.json",
             R"({"zeta": {"b": [1, 2]}, "localMaster": "Z:\\old", "downloadUrl": "https://old/", "alpha": "kept",)"
             R"( "singlePlayer": true, "installPath": "Old"})");
  SaveSettings({launcher / L"StarfoldAscend", false}, launcher.path());
  EXPECT_EQ(SettingsFile(launcher),
            "{\n"
            "  \"alpha\": \"kept\",\n"
            "  \"installPath\": \"StarfoldAscend\",\n"
            "  \"singlePlayer\": false,\n"
            "  \"zeta\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "}\n");
}

// A file over the size limit is not merged, so alpha is lost, yet saving still succeeds.
TEST(SaveSettings, OversizeFileIsRewrittenWithOnlyItsOwnKeys) {
  TempDir launcher;
  WriteBytes(launcher / L"VEXA-Launcher.json", Padded(R"({"alpha": "lost"})", 131073));
  SaveSettings({launcher / L"StarfoldAscend", true}, launcher.path());
  EXPECT_EQ(SettingsFile(launcher), "{\n  \"installPath\": \"StarfoldAscend\",\n  \"singlePlayer\": true\n}\n");
}

struct RefusedCase {
  const char* name;
  std::wstring folder;
  std::string message;
};

class SaveSettingsRefusalTest : public testing::TestWithParam<RefusedCase> {};

// The old content has singlePlayer true and the call passes false, so even a partial update would
// show up in the final comparison.
TEST_P(SaveSettingsRefusalTest, LeavesTheFileUnchanged) {
  TempDir launcher;
  const std::string before = R"({"installPath": "Games", "singlePlayer": true})";
  WriteBytes(launcher / L"VEXA-Launcher.json", before);
  try {
    SaveSettings({GetParam().folder, false}, launcher.path());
    // Does not end the test, so the file is still compared when the save wrongly succeeds.
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  EXPECT_EQ(SettingsFile(launcher), before);
}

// Saving is stricter than loading: a network share already in the file is kept by LoadSettings,
// but cannot be newly saved.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveSettingsRefusalTest,
    testing::Values(RefusedCase{"NetworkShare", L"\\\\server\\share\\SA", "Choose a game folder on a local drive."},
                    RefusedCase{"DriveRoot", L"Z:\\", "Choose a game folder on a local drive."},
                    RefusedCase{"Empty", L"", "Choose an installation folder."}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(SaveSettings, WhatIsSavedLoadsAgain) {
  TempDir launcher;
  // Both values differ from the defaults, so the test cannot pass by LoadSettings falling back.
  // The folder is never created, as neither call needs it to exist.
  const LauncherSettings saved{launcher / L"Games" / L"SA", true};
  SaveSettings(saved, launcher.path());
  const LauncherSettings loaded = LoadSettings(launcher.path());
  EXPECT_EQ(loaded.installPath, saved.installPath);
  EXPECT_TRUE(loaded.singlePlayer);
}

// --- readiness ------------------------------------------------------------------------------

TEST(IsInstallationReady, NeedsEveryRequiredFileAndNoPendingMarker) {
  TempDir folder;
  EXPECT_FALSE(IsInstallationReady(folder.path()));
  MakeInstallation(folder.path());
  EXPECT_TRUE(IsInstallationReady(folder.path()));
  // A trailing separator must not change the answer.
  EXPECT_TRUE(IsInstallationReady(folder.path().wstring() + L"\\"));

  std::filesystem::remove(folder / L"bin" / L"steam_api64.dll");
  EXPECT_FALSE(IsInstallationReady(folder.path()));
  // A folder with the required file's name does not stand in for the file.
  std::filesystem::create_directories(folder / L"bin" / L"steam_api64.dll");
  EXPECT_FALSE(IsInstallationReady(folder.path()));
}

TEST(IsInstallationReady, PendingMarkerOfAnyKindMeansNotReady) {
  TempDir folder;
  MakeInstallation(folder.path());
  std::filesystem::create_directories(folder / L".vexa-launcher" / L"pending");
  EXPECT_FALSE(IsInstallationReady(folder.path()));
  // The folder has to go first, because a file cannot be created under a name that a folder holds.
  std::filesystem::remove(folder / L".vexa-launcher" / L"pending");
  WriteBytes(folder / L".vexa-launcher" / L"pending", "update in progress\n");
  EXPECT_FALSE(IsInstallationReady(folder.path()));
}

// A problem text is given only for a folder that is unsuitable in itself. One that merely lacks an
// installation, or does not exist, is not ready but has an empty problem.
TEST(CheckInstallation, SaysWhyAFolderCouldNotBeChecked) {
  TempDir folder;
  MakeInstallation(folder / L"ready");
  const struct {
    std::wstring folder;
    bool ready;
    std::wstring problem;
  } cases[] = {
      {(folder / L"ready").wstring(), true, L""},
      {folder.path().wstring(), false, L""},
      {(folder / L"not" / L"there").wstring(), false, L""},
      {L"", false, L"Choose an installation folder."},
      {L"\\\\server\\share\\SA", false, L"Choose a game folder on a local drive."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.folder).string());
    const InstallationCheck check = CheckInstallation(c.folder);
    EXPECT_EQ(check.ready, c.ready);
    EXPECT_EQ(check.problem, c.problem);
  }
}

// The empty path and the share, for which CheckInstallation gives a message, yield a plain false
// here; an exception would fail the test.
TEST(IsInstallationReady, UnsuitableFoldersAreNotReadyWithoutRaising) {
  EXPECT_FALSE(IsInstallationReady(L""));
  EXPECT_FALSE(IsInstallationReady(L"\\\\server\\share\\SA"));
  EXPECT_FALSE(IsInstallationReady(L"Z:\\"));
  EXPECT_FALSE(IsInstallationReady(L"Z:\\no\\such\\folder\\at\\all"));
}

}  // namespace
}  // namespace vexa
