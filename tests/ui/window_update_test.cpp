// The background update as the window shows it, driven by an engine whose every step the test
// decides: Updating, Pausing, Closing, the outcomes, and the self-update hand-off.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/control_ids.h"
#include "ui/settings.h"

namespace vexa {
namespace {

using test::MakeInstallation;
using test::ScriptedEngine;
using test::TempDir;
using test::TestWindow;

using namespace test::controls;

// The three phase texts are sent through Report and expected back unchanged in the status line, so
// a difference of one character, the ellipsis included, makes a wait run out.
constexpr wchar_t Checking[] = L"Checking game files\u2026";
constexpr wchar_t Downloading[] = L"Downloading and preparing game files\u2026";
constexpr wchar_t Applying[] = L"Applying the release\u2026";
// No test reports this text: the window itself must put it in the status line once a pause or a
// close has been asked for.
constexpr wchar_t Pausing[] = L"Pausing\u2026";
// Only compared with what the engine is handed; the loopback host keeps a stray request on this
// machine.
constexpr wchar_t ReleaseUrl[] = L"http://127.0.0.1:1/vexa/";

// A launcher folder with a window whose updates run the scripted engine.
class UpdateTest : public testing::Test {
 protected:
  // The engine gets the settings file's path so that a call can record whether that file was
  // already there when it ran.
  UpdateTest() : engine_(launcher_ / L"VEXA-Launcher.json") {}

  // Starts from the harness defaults and replaces the release URL and the engine. A test that uses
  // TestWindow::Options directly keeps the default engine, for which a call is a failure.
  WindowOptions Options() {
    WindowOptions options = TestWindow::Options(launcher_.path());
    options.releaseUrl = ReleaseUrl;
    options.engine = engine_.Function();
    return options;
  }
  std::filesystem::path GameFolder() const { return launcher_ / L"StarfoldAscend"; }

  // Pass true for mainEnabled while a pause can still be asked for, and false once a pause or
  // close is pending. The caption stays Pause in both cases, so only the enabled state tells them
  // apart.
  void ExpectUpdating(const TestWindow& window, bool mainEnabled) {
    EXPECT_EQ(window.Text(MainButton), L"Pause");
    EXPECT_EQ(window.Enabled(MainButton), mainEnabled);
    EXPECT_FALSE(window.Enabled(PlayButton));
    EXPECT_FALSE(window.Enabled(ChangeFolder));
    EXPECT_FALSE(window.Enabled(SinglePlayer));
    EXPECT_TRUE(window.Visible(Bar));
  }

  // Must stay declared before engine_, whose initialiser uses this folder. Members are destroyed
  // in reverse, so the folder also outlives the engine.
  TempDir launcher_;
  ScriptedEngine engine_;
};

TEST_F(UpdateTest, UpdatingShowsTheEnginePhaseAndEndsReadyToPlay) {
  TestWindow window(Options());
  window.Click(MainButton);
  // Checked straight after the click, with no wait, so the controls have to change within the
  // click itself and not with the engine's first report.
  ExpectUpdating(window, true);
  EXPECT_EQ(window.ProgressPosition(), 0);
  ASSERT_TRUE(window.WaitForText(Status, L"Preparing\u2026"));
  ASSERT_TRUE(engine_.WaitForCalls(1));
  // The engine runs in the background, so its first call may be read only after WaitForCalls has
  // seen it.
  const ScriptedEngine::Call call = engine_.Calls().at(0);
  EXPECT_EQ(call.folder, GameFolder().wstring());
  EXPECT_EQ(call.releaseUrl, ReleaseUrl);
  EXPECT_EQ(call.mode, UpdateMode::LauncherThenGame);
  EXPECT_TRUE(call.settingsFileExisted) << "the folder and mode are saved before the engine runs";

  engine_.Report({Checking, L"engine.dll", 7, 0});
  ASSERT_TRUE(window.WaitForText(Status, Checking));
  EXPECT_EQ(window.Text(Detail), L"engine.dll");
  EXPECT_EQ(window.ProgressPosition(), 7);
  ExpectUpdating(window, true);

  // The engine's game files appear, then it reports success.
  MakeInstallation(GameFolder());
  // The second value picks the detail text: 3 here gives the up-to-date line, while 0 in the next
  // test gives the verified line. The last value, true only for a self-update, would close the
  // window.
  engine_.Succeed({L"2.0", 3, 1536, false});
  ASSERT_TRUE(window.WaitForText(Status, L"Ready to play."));
  EXPECT_EQ(window.Text(Detail), L"Your game files are up to date.");
  EXPECT_EQ(window.Text(Version), L"Game 2.0  \u00B7  Launcher 1.1.1");
  EXPECT_EQ(window.ProgressPosition(), 100);
  EXPECT_TRUE(window.Visible(Bar)) << "the bar stays until the state is refreshed";
  // The caption is Update because game files now exist; without them, as in the failure tests, it
  // goes back to Download.
  EXPECT_EQ(window.Text(MainButton), L"Update");
  EXPECT_TRUE(window.Enabled(MainButton));
  EXPECT_TRUE(window.Enabled(PlayButton));
  EXPECT_TRUE(window.Enabled(ChangeFolder));
  EXPECT_TRUE(window.Enabled(SinglePlayer));
}

TEST_F(UpdateTest, NothingToUpdateShowsEveryFileVerified) {
  MakeInstallation(GameFolder());
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Succeed({L"2.0", 0, 0, false});
  ASSERT_TRUE(window.WaitForText(Detail, L"All game files verified."));
  EXPECT_EQ(window.Text(Status), L"Ready to play.");
  EXPECT_EQ(window.ProgressPosition(), 100);
}

// The installation is there so that Play is refused because of the running update and not for lack
// of a game.
TEST_F(UpdateTest, ClicksOtherThanPauseAreRefusedWhileUpdating) {
  MakeInstallation(GameFolder());
  TestWindow window(Options());  // its folder picker and a started game would fail the test
  window.Click(MainButton);
  window.Click(PlayButton);
  window.Click(ChangeFolder);
  window.Click(SinglePlayer);
  ASSERT_TRUE(window.WaitForText(Status, L"Preparing\u2026"));
  ExpectUpdating(window, true);
  ASSERT_TRUE(engine_.WaitForCalls(1));
  EXPECT_EQ(engine_.Calls().size(), 1u);
  engine_.Succeed({L"2.0", 0, 0, false});
  ASSERT_TRUE(window.WaitForText(Status, L"Ready to play."));
}

struct DetailCase {
  std::wstring file;
  uint64_t bytes;
  std::wstring detail;
};

TEST_F(UpdateTest, DetailLineShowsTheFileAndTheBytesReceived) {
  TestWindow window(Options());
  window.Click(MainButton);
  const DetailCase cases[] = {
      {L"engine.dll", 0, L"engine.dll"},
      {L"engine.dll", 1536, L"engine.dll  \u00B7  1.5 KiB downloaded"},
      {L"", 1536, L"  \u00B7  1.5 KiB downloaded"},
      {L"starfoldascend_dir.vpk", 5905580032, L"starfoldascend_dir.vpk  \u00B7  5.5 GiB downloaded"},
      {L"", 0, L""},
  };
  // Each case gets its own percentage, 11 to 15, so the bar's position proves that this very
  // report has arrived. The status text is the same in every case and would satisfy a wait at
  // once.
  int percent = 10;
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bytes " << c.bytes);
    engine_.Report({Downloading, c.file, ++percent, c.bytes});
    ASSERT_TRUE(test::PumpUntil([&] { return window.ProgressPosition() == percent; }));
    EXPECT_EQ(window.Text(Detail), c.detail);
    EXPECT_EQ(window.Text(Status), Downloading);
  }
  engine_.Fail("stop");
  ASSERT_TRUE(window.WaitForText(Status, L"Download or update failed."));
}

TEST_F(UpdateTest, PauseDisablesTheButtonShowsPausingAndKeepsTheProgress) {
  // Keeps the engine running after the pause request, so that the Pausing state lasts until the
  // test has looked at it.
  engine_.HonourPause(false);
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Report({Downloading, L"starfoldascend_dir.vpk", 40, 1048576});
  ASSERT_TRUE(window.WaitForText(Status, Downloading));

  window.Click(MainButton);
  // The button is disabled by the click itself; the Pausing text may come later, hence the wait on
  // the next line.
  ExpectUpdating(window, false);
  ASSERT_TRUE(window.WaitForText(Status, Pausing));
  EXPECT_EQ(window.Text(Detail), L"starfoldascend_dir.vpk  \u00B7  1.0 MiB downloaded");
  ExpectUpdating(window, false);

  engine_.HonourPause(true);  // the engine reaches its next check
  ASSERT_TRUE(window.WaitForText(Status, L"Download paused."));
  EXPECT_EQ(window.Text(Detail), L"Paused. Your downloads will continue when you retry.");
  // A pause leaves the bar at the last reported 40, neither cleared nor filled.
  EXPECT_EQ(window.ProgressPosition(), 40);
  EXPECT_TRUE(window.Visible(Bar));
  EXPECT_EQ(window.Text(MainButton), L"Download");
  EXPECT_TRUE(window.Enabled(MainButton));
  EXPECT_TRUE(window.Enabled(ChangeFolder));

  // Resuming is another run with a clear flag.
  window.Click(MainButton);
  // Calls are counted over both runs, so 2 means that the second has started. The engine honours
  // pauses again by now, so a flag left set would stop this run before it could succeed.
  ASSERT_TRUE(engine_.WaitForCalls(2));
  ASSERT_TRUE(window.WaitForText(Status, L"Preparing\u2026"));
  ExpectUpdating(window, true);
  engine_.Succeed({L"2.0", 1, 0, false});
  ASSERT_TRUE(window.WaitForText(Status, L"Ready to play."));
}

TEST_F(UpdateTest, PauseDuringTheApplyPhaseKeepsThePhaseText) {
  engine_.HonourPause(false);  // applying no longer checks the flag
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Report({Applying, L"2.0", 96, 2048});
  ASSERT_TRUE(window.WaitForText(Status, Applying));
  window.Click(MainButton);
  EXPECT_FALSE(window.Enabled(MainButton));
  engine_.Report({Applying, L"2.0", 97, 4096});
  // Waiting for 97 makes sure the window has handled a report that came after the pause click;
  // checking the text earlier would prove nothing about the pending pause.
  ASSERT_TRUE(test::PumpUntil([&] { return window.ProgressPosition() == 97; }));
  EXPECT_EQ(window.Text(Status), Applying);

  MakeInstallation(GameFolder());
  // The run ends in success although a pause was asked for, and the window must show that outcome
  // and not the paused one.
  engine_.Succeed({L"2.0", 4, 4096, false});
  ASSERT_TRUE(window.WaitForText(Status, L"Ready to play."));
  EXPECT_EQ(window.Text(Detail), L"Your game files are up to date.");
}

TEST_F(UpdateTest, CloseDuringAnUpdateWaitsForTheEngineThenClosesWithoutTheOutcome) {
  engine_.HonourPause(false);
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Report({Downloading, L"engine.dll", 30, 100});
  ASSERT_TRUE(window.WaitForText(Status, Downloading));

  // SendMessageW returns only after the window has handled WM_CLOSE, so the check that follows
  // shows that the close was put off, not merely still queued.
  SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(window.IsOpen());
  ExpectUpdating(window, false);
  ASSERT_TRUE(window.WaitForText(Status, Pausing));
  ASSERT_TRUE(window.IsOpen());

  // The window goes on the first tick after the engine stopped; the texts of that tick are the
  // last it showed.
  std::wstring lastStatus;
  engine_.HonourPause(true);
  // IsOpen is tested before the text is read, because a closed window has none to give. A last
  // status of "Download paused." would mean that the outcome was shown before the window went.
  ASSERT_TRUE(test::PumpUntil([&] {
    if (!window.IsOpen()) return true;
    lastStatus = window.Text(Status);
    return false;
  }));
  EXPECT_EQ(lastStatus, Pausing);
  EXPECT_TRUE(engine_.SawCancel());
}

TEST_F(UpdateTest, CloseWhileIdleClosesAtOnce) {
  TestWindow window(Options());
  SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(window.IsOpen());
}

// Nobody clicks or sends WM_CLOSE after the update has begun: the true at the end of the outcome
// is what must close the window.
TEST_F(UpdateTest, StartedSelfUpdateClosesTheWindow) {
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Report({L"Restarting the launcher\u2026", L"Launcher version 1.2.0", 100, 4096});
  engine_.Succeed({L"", 0, 4096, true});
  ASSERT_TRUE(window.WaitForClosed());
}

struct FailureCase {
  // Becomes the last part of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  std::string error;  // the engine's message; empty: the JSON library's own parse error
  std::wstring detail;
};

// The object in "{" is never closed, so parse throws, and the exception is kept with its real
// type. That lets the test check that the window swaps the library's message for its own text.
std::exception_ptr JsonParseError() {
  try {
    [[maybe_unused]] const nlohmann::json never = nlohmann::json::parse("{");
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

// Joins the fixture with a parameter, so each table row runs with a fresh folder and engine.
class UpdateFailureTest : public UpdateTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, FailureShowsTheErrorAndReturnsToIdle) {
  TestWindow window(Options());
  window.Click(MainButton);
  engine_.Report({Checking, L"engine.dll", 5, 0});
  if (GetParam().error.empty()) {
    engine_.Fail(JsonParseError());
  } else {
    engine_.Fail(GetParam().error);
  }
  ASSERT_TRUE(window.WaitForText(Status, L"Download or update failed."));
  EXPECT_EQ(window.Text(Detail), GetParam().detail);
  EXPECT_EQ(window.Text(MainButton), L"Download");
  EXPECT_TRUE(window.Enabled(MainButton));
  EXPECT_FALSE(window.Enabled(PlayButton));
  EXPECT_TRUE(window.Enabled(ChangeFolder));
  EXPECT_EQ(window.Text(Version), L"Launcher 1.1.1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailureTest,
    testing::Values(FailureCase{"ServerError", "The game download server returned HTTP 500 for manifest.json.",
                                L"The game download server returned HTTP 500 for manifest.json."},
                    // The pause message reads as a failure when nobody asked to pause.
                    FailureCase{"PauseMessageWithoutPause", PausedMessage,
                                L"Paused. Your downloads will continue when you retry."},
                    FailureCase{"InvalidRecord", "",
                                L"The release list or local installation record is invalid."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, SettingsThatCannotBeSavedFailTheUpdateBeforeTheEngine) {
  // The backslashes are JSON escapes inside a raw string, so the stored path is \\server\share\SA,
  // a network share. The window opens with it, and the refusal comes only when the update starts.
  test::WriteBytes(launcher_ / L"VEXA-Launcher.json", R"({"installPath": "\\\\server\\share\\SA"})");
  WindowOptions options = TestWindow::Options(launcher_.path());  // an engine call fails the test
  TestWindow window(std::move(options));
  window.Click(MainButton);
  ASSERT_TRUE(window.WaitForText(Status, L"Download or update failed."));
  EXPECT_EQ(window.Text(Detail), L"Choose a game folder on a local drive.");
}

TEST_F(UpdateTest, StartFlagBeginsAnUpdateAtOnce) {
  TestWindow window(Options(), /*startUpdate=*/true);
  // No click and no wait come before this, so the update must already be under way when the
  // window's construction ends.
  ExpectUpdating(window, true);
  ASSERT_TRUE(engine_.WaitForCalls(1));
  engine_.Fail("stop");
  ASSERT_TRUE(window.WaitForText(Status, L"Download or update failed."));
}

TEST_F(UpdateTest, DestroyingTheWindowObjectStopsTheEngineFirst) {
  TestWindow window(Options());
  window.Click(MainButton);
  ASSERT_TRUE(engine_.WaitForCalls(1));
  window.Destroy();
  // Read without a wait: the stop request must have reached the engine by the time Destroy
  // returns.
  EXPECT_TRUE(engine_.SawCancel());
}

TEST_F(UpdateTest, ChoosingAFolderAfterAnUpdateForgetsTheGameVersion) {
  TempDir other;
  WindowOptions options = Options();
  // Takes the place of the folder dialog and answers at once. It holds other by reference, so
  // other is declared before the window and outlives it.
  options.pickFolder = [&](HWND, const std::filesystem::path&) { return std::optional(other.path().wstring()); };
  MakeInstallation(GameFolder());
  TestWindow window(std::move(options));
  window.Click(MainButton);
  engine_.Succeed({L"2.0", 0, 0, false});
  ASSERT_TRUE(window.WaitForText(Version, L"Game 2.0  \u00B7  Launcher 1.1.1"));

  window.Click(ChangeFolder);
  // The new folder is empty, so the version, the bar and its position left by the finished update
  // must all be gone as soon as the click returns.
  EXPECT_EQ(window.Text(Version), L"Launcher 1.1.1");
  EXPECT_FALSE(window.Visible(Bar));
  EXPECT_EQ(window.ProgressPosition(), 0);
  EXPECT_EQ(window.Text(Status), L"Ready to download.");
}

}  // namespace
}  // namespace vexa
