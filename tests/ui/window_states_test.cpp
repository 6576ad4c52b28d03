// The idle states of the window and what the folder button, the single-player box and the Play
// button do in them, the game's run included.
#include <windows.h>

#include <gtest/gtest.h>

#include "game/launch.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/control_ids.h"
#include "ui/settings.h"

namespace vexa {
namespace {

using test::MakeInstallation;
using test::ReadBytes;
using test::TempDir;
using test::TestWindow;
using test::WriteBytes;

using namespace test::controls;

// Opens real launcher windows over temporary folders and compares their texts and enabled controls
// with an Expected value. Each test first prepares the disk (installation, settings file, pending
// marker), because the window is expected to show that state as soon as it is created. Clicks then
// go through the window's own handlers, and the tests check the controls and often the settings
// file as well. A scripted Picker stands in for the folder dialog, and the play tests start the
// fake game and pump messages until its end is shown.
struct Expected {
  const wchar_t* status;
  const wchar_t* detail;
  const wchar_t* main;
  bool mainEnabled;
  const wchar_t* play;
  bool playEnabled;
  // One flag for two controls: the folder button and the single-player box are expected to be
  // locked and unlocked together.
  bool folderAndBoxEnabled;
};

// Uses EXPECT throughout, so one call reports every control that differs. An empty string in
// expected demands an empty text; it does not skip the check.
void ExpectShows(const TestWindow& window, const Expected& expected) {
  EXPECT_EQ(window.Text(Status), expected.status);
  EXPECT_EQ(window.Text(Detail), expected.detail);
  EXPECT_EQ(window.Text(MainButton), expected.main);
  EXPECT_EQ(window.Enabled(MainButton), expected.mainEnabled);
  EXPECT_EQ(window.Text(PlayButton), expected.play);
  EXPECT_EQ(window.Enabled(PlayButton), expected.playEnabled);
  EXPECT_EQ(window.Enabled(ChangeFolder), expected.folderAndBoxEnabled);
  EXPECT_EQ(window.Enabled(SinglePlayer), expected.folderAndBoxEnabled);
}

// Also the expected result wherever an action must leave a fresh window as it was, such as a
// cancelled dialog or a refused Play.
constexpr Expected NotInstalled{L"Ready to download.", L"Download Starfold Ascend to the folder shown.", L"Download", true,
                                L"Play Co-op", false, true};
constexpr Expected Installed{L"Ready to play.", L"", L"Update", true, L"Play Co-op", true, true};

TEST(WindowStates, NotInstalled) {
  TempDir launcher;
  // Declared after the folder so that it is destroyed before it; the other tests keep this order
  // too.
  TestWindow window(TestWindow::Options(launcher.path()));
  ExpectShows(window, NotInstalled);
  EXPECT_EQ(window.Text(FolderLabel), (launcher / L"StarfoldAscend").wstring());
  EXPECT_EQ(window.Text(Version), L"Launcher 1.1.1");
  EXPECT_FALSE(window.Visible(Bar));
  EXPECT_EQ(IsDlgButtonChecked(window.hwnd(), SinglePlayer), BST_UNCHECKED);
  EXPECT_FALSE(std::filesystem::exists(launcher / L"VEXA-Launcher.json")) << "opening the window saves nothing";
}

TEST(WindowStates, InstalledWithTheStoredPlayMode) {
  TempDir launcher;
  TempDir game;
  MakeInstallation(game.path());
  // The folder lies outside the launcher folder, so it is stored with its full path.
  SaveSettings({game.path(), true}, launcher.path());
  // Must come after SaveSettings: no click follows, so the ticked box and the Play text can only
  // come from the stored settings.
  TestWindow window(TestWindow::Options(launcher.path()));
  ExpectShows(window, {L"Ready to play.", L"", L"Update", true, L"Play Single-player", true, true});
  EXPECT_EQ(window.Text(FolderLabel), game.path().wstring());
  EXPECT_EQ(IsDlgButtonChecked(window.hwnd(), SinglePlayer), BST_CHECKED);
  EXPECT_FALSE(window.Visible(Bar));
}

TEST(WindowStates, FolderThatCannotBeCheckedSaysWhyInsteadOfOfferingADownload) {
  TempDir launcher;
  // JSON turns the doubled backslashes into \\server\share\SA, a network path.
  WriteBytes(launcher / L"VEXA-Launcher.json", R"({"installPath":"\\\\server\\share\\SA"})");
  TestWindow window(TestWindow::Options(launcher.path()));
  // Only Play is locked here; the main button and the folder button stay usable, so another folder
  // can still be chosen.
  ExpectShows(window, {L"Unable to check the game folder.", L"Choose a game folder on a local drive.", L"Download",
                       true, L"Play Co-op", false, true});
  EXPECT_EQ(window.Text(FolderLabel), L"\\\\server\\share\\SA");
}

TEST(WindowStates, UnfinishedUpdateIsNotInstalled) {
  TempDir launcher;
  MakeInstallation(launcher / L"StarfoldAscend");
  // This marker alone makes the difference: the same installation without it is playable in
  // PlayTest.
  WriteBytes(launcher / L"StarfoldAscend" / L".vexa-launcher" / L"pending", "update in progress\n");
  TestWindow window(TestWindow::Options(launcher.path()));
  ExpectShows(window, NotInstalled);
}

// --- the single-player box ------------------------------------------------------------------

TEST(SinglePlayerBox, ClickSavesThePlayModeAndRenamesPlay) {
  TempDir launcher;
  MakeInstallation(launcher / L"StarfoldAscend");
  TestWindow window(TestWindow::Options(launcher.path()));
  // BM_CLICK acts on the box like a mouse click, whereas window.Click only sends the window the
  // button's notification. SendMessageW returns after the click is handled, so the checks need no
  // pumping.
  SendMessageW(window.Control(SinglePlayer), BM_CLICK, 0, 0);
  EXPECT_EQ(window.Text(PlayButton), L"Play Single-player");
  // The folder was never chosen by hand, yet it is saved with the mode, relative to the launcher
  // folder.
  EXPECT_EQ(ReadBytes(launcher / L"VEXA-Launcher.json"),
            "{\n  \"installPath\": \"StarfoldAscend\",\n  \"singlePlayer\": true\n}\n");
  SendMessageW(window.Control(SinglePlayer), BM_CLICK, 0, 0);
  EXPECT_EQ(window.Text(PlayButton), L"Play Co-op");
  EXPECT_EQ(ReadBytes(launcher / L"VEXA-Launcher.json"),
            "{\n  \"installPath\": \"StarfoldAscend\",\n  \"singlePlayer\": false\n}\n");
}

TEST(SinglePlayerBox, UnsuitableStoredFolderRevertsTheBoxAndShowsWhy) {
  TempDir launcher;
  // Written on one line, unlike the launcher's own indented format, so the byte comparison at the
  // end would also notice a rewrite with equal values.
  const std::string stored = R"({"installPath": "\\\\server\\share\\SA", "singlePlayer": false})";
  WriteBytes(launcher / L"VEXA-Launcher.json", stored);
  TestWindow window(TestWindow::Options(launcher.path()));
  SendMessageW(window.Control(SinglePlayer), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(window.hwnd(), SinglePlayer), BST_UNCHECKED);
  EXPECT_EQ(window.Text(Status), L"Unable to save launcher settings.");
  EXPECT_EQ(window.Text(Detail), L"Choose a game folder on a local drive.");
  EXPECT_EQ(window.Text(PlayButton), L"Play Co-op");
  EXPECT_EQ(ReadBytes(launcher / L"VEXA-Launcher.json"), stored);
}

// --- the folder button ----------------------------------------------------------------------

// The folder button with a picker that answers as the user would in the dialog.
struct Picker {
  // nullopt plays a cancelled dialog. The answer is not used up, so every opening gets the same
  // one.
  std::optional<std::wstring> answer;
  // Gains one entry per opening, so its size also tells how often the dialog was asked for.
  std::vector<std::wstring> shownAt;

  // The returned function keeps a pointer to this Picker, so the Picker must stay in place and
  // outlive the window that calls it.
  FolderPicker Function() {
    return [this](HWND owner, const std::filesystem::path& current) {
      // ASSERT_NE would not compile here, because it returns without a value and this lambda must
      // return the answer.
      EXPECT_NE(owner, nullptr);
      shownAt.push_back(current.wstring());
      return answer;
    };
  }
};

TEST(ChangeFolder, ChosenReadyFolderIsSavedAndShownAsInstalled) {
  TempDir launcher;
  TempDir game;
  MakeInstallation(game.path());
  // The added backslash separates what is shown from what is stored: the label keeps it, but the
  // loaded path equals game.path() without it.
  Picker picker{game.path().wstring() + L"\\"};
  WindowOptions options = TestWindow::Options(launcher.path());
  options.pickFolder = picker.Function();
  TestWindow window(std::move(options));
  ExpectShows(window, NotInstalled);

  window.Click(ChangeFolder);
  // Stops the test here if the picker was not called, since reading shownAt[0] would then be out
  // of range.
  ASSERT_EQ(picker.shownAt.size(), 1u);
  EXPECT_EQ(picker.shownAt[0], (launcher / L"StarfoldAscend").wstring()) << "opens at the current folder";
  ExpectShows(window, Installed);
  EXPECT_EQ(window.Text(FolderLabel), game.path().wstring() + L"\\") << "the path as the dialog returned it";
  EXPECT_EQ(LoadSettings(launcher.path()).installPath, game.path());
}

TEST(ChangeFolder, NetworkShareIsRefusedAndThePreviousFolderStays) {
  TempDir launcher;
  Picker picker{L"\\\\server\\share\\SA"};
  WindowOptions options = TestWindow::Options(launcher.path());
  options.pickFolder = picker.Function();
  TestWindow window(std::move(options));
  window.Click(ChangeFolder);
  // The refusal has its own status for the folder button; the box reports the same detail under
  // "Unable to save launcher settings."
  EXPECT_EQ(window.Text(Status), L"Unable to save the installation folder.");
  EXPECT_EQ(window.Text(Detail), L"Choose a game folder on a local drive.");
  EXPECT_EQ(window.Text(FolderLabel), (launcher / L"StarfoldAscend").wstring());
  EXPECT_FALSE(std::filesystem::exists(launcher / L"VEXA-Launcher.json"));

  // The next choice starts again from the folder that was kept.
  window.Click(ChangeFolder);
  ASSERT_EQ(picker.shownAt.size(), 2u);
  EXPECT_EQ(picker.shownAt[1], (launcher / L"StarfoldAscend").wstring());
}

TEST(ChangeFolder, CancelledDialogChangesNothing) {
  TempDir launcher;
  Picker picker{std::nullopt};
  WindowOptions options = TestWindow::Options(launcher.path());
  options.pickFolder = picker.Function();
  TestWindow window(std::move(options));
  window.Click(ChangeFolder);
  // Proves that the dialog was really opened, so the unchanged window is not just the result of an
  // ignored click.
  EXPECT_EQ(picker.shownAt.size(), 1u);
  ExpectShows(window, NotInstalled);
  EXPECT_FALSE(std::filesystem::exists(launcher / L"VEXA-Launcher.json"));
}

// --- playing --------------------------------------------------------------------------------

struct PlayCase {
  const char* name;
  bool singlePlayer;
  uint32_t exitCode;
  const wchar_t* starting;
  const wchar_t* endStatus;
  // Expected in the detail line after the game ends; empty for exit code 0.
  std::wstring endDetail;
};

class PlayTest : public testing::TestWithParam<PlayCase> {};

TEST_P(PlayTest, GameRunsWithEverythingDisabledAndItsEndIsShown) {
  const PlayCase& c = GetParam();
  TempDir launcher;
  const std::filesystem::path folder = launcher / L"StarfoldAscend";
  MakeInstallation(folder);
  const std::filesystem::path exe = folder / (c.singlePlayer ? L"StarfoldAscend-SP.exe" : L"StarfoldAscend.exe");
  test::GameHold hold;
  // Set before Play is clicked, so that the game cannot end before the running state has been
  // checked.
  hold.Hold(exe);
  test::SetGameExitCode(exe, c.exitCode);
  // The co-op rows save nothing and so also cover the default mode of a launcher folder without a
  // settings file.
  if (c.singlePlayer) SaveSettings({folder, true}, launcher.path());
  TestWindow window(TestWindow::Options(launcher.path()));

  window.Click(PlayButton);
  // Checked straight after the click, before any pumping: the window must lock its controls while
  // handling the click itself.
  ExpectShows(window, {c.starting, L"", L"Update", false, L"Running", false, false});
  ASSERT_TRUE(test::PumpUntil([&] { return test::HasGameRecord(exe); }, 20000));
  // The game keeps running across timer ticks; clicks are refused meanwhile.
  window.Click(PlayButton);
  window.Click(MainButton);
  // Success means the condition never held, so each passing row spends the full 400 ms here.
  ASSERT_FALSE(test::PumpUntil([&] { return window.Text(Status) != c.starting; }, 400));

  hold.Release();
  ASSERT_TRUE(window.WaitForText(Status, c.endStatus, 20000));
  EXPECT_EQ(window.Text(Detail), c.endDetail);
  // Whatever the exit code, the window must return to idle with Play enabled for another try.
  ExpectShows(window, {c.endStatus, c.endDetail.c_str(), L"Update", true,
                       c.singlePlayer ? L"Play Single-player" : L"Play Co-op", true, true});
}

// Code 22 has a sentence of its own; code 3 takes the general one, which names the number.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayTest,
    testing::Values(PlayCase{"CoopEndsWithZero", false, 0, L"Starting Starfold Ascend Co-op\u2026", L"Ready to play.", L""},
                    PlayCase{"SinglePlayerEndsWithZero", true, 0, L"Starting Starfold Ascend Single-player\u2026",
                             L"Ready to play.", L""},
                    PlayCase{"EndsWith22", false, 22, L"Starting Starfold Ascend Co-op\u2026",
                             L"Unable to start Starfold Ascend.",
                             L"The Starfold Ascend installation could not load its Steamworks runtime."},
                    PlayCase{"EndsWith3", false, 3, L"Starting Starfold Ascend Co-op\u2026",
                             L"Unable to start Starfold Ascend.", L"Starfold Ascend exited with code 3."}),
    [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST(Play, GameThatCannotStartShowsWhyAndStaysIdle) {
  TempDir launcher;
  const std::filesystem::path folder = launcher / L"StarfoldAscend";
  MakeInstallation(folder);
  // The file still exists under its expected name, so the window offers Play and the failure
  // appears only when Windows is asked to start it.
  WriteBytes(folder / L"StarfoldAscend.exe", "not a program");
  TestWindow window(TestWindow::Options(launcher.path()));
  window.Click(PlayButton);
  EXPECT_EQ(window.Text(Status), L"Unable to start Starfold Ascend.");
  // rfind with position 0 can match only at the start, so 0 means the text begins with this
  // prefix. The Windows error number after it is left open.
  EXPECT_EQ(window.Text(Detail).rfind(L"Unable to start StarfoldAscend.exe (Windows error ", 0), 0u)
      << window.Text(Detail);
  // The pointer from c_str() belongs to a temporary string that lives until this call ends;
  // keeping the Expected in a variable would leave it dangling.
  ExpectShows(window, {L"Unable to start Starfold Ascend.", window.Text(Detail).c_str(), L"Update", true,
                       L"Play Co-op", true, true});
}

TEST(Play, RefusedWhileNotInstalled) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  // The button is disabled, but Click addresses the window directly, so this reaches the handler's
  // own refusal.
  window.Click(PlayButton);
  ExpectShows(window, NotInstalled);
}

}  // namespace
}  // namespace vexa
