// A real launcher window inside the test process, and what the tests need around it: a launcher
// folder of their own, an engine whose every step the test decides, game folders with the fake
// game, and message pumping with a deadline.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/types.h"
#include "core/unique_handle.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"
#include "ui/colours.h"
#include "ui/control_ids.h"
#include "ui/window.h"

namespace vexa::test {

// The window's controls by the short names the tests use (using namespace test::controls).
namespace controls {
inline constexpr int ChangeFolder = control::ChangeFolderButton, PlayButton = control::PlayButton,
                     MainButton = control::MainButton, FolderLabel = control::FolderLabel,
                     Status = control::StatusLine, Detail = control::DetailLine, Bar = control::ProgressBar,
                     Version = control::VersionLabel, SinglePlayer = control::SinglePlayerBox;
}  // namespace controls

// Dispatches this thread's messages (the window's timer included) until condition holds or
// timeoutMs passes; returns whether it held.
bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs = 10000);

// The release URL handed to windows whose engine never goes to a server.
inline constexpr wchar_t UnusedReleaseUrl[] = L"http://127.0.0.1:9/vexa/";

// An engine that reports and ends exactly when the test says so. It runs on the window's worker
// thread and waits there for the next step.
class ScriptedEngine {
 public:
  struct Call {
    std::wstring folder;
    std::wstring releaseUrl;
    UpdateMode mode;
    bool settingsFileExisted;  // the settings file was present when the engine started
  };

  explicit ScriptedEngine(std::filesystem::path settingsFile) : settingsFile_(std::move(settingsFile)) {}

  UpdateEngine Function();

  // The next steps of the running (or next) call, in order.
  void Report(Progress progress);
  void Succeed(UpdateResult result);
  void Fail(std::string message);
  // Fails with exactly this error (for example the JSON library's own).
  void Fail(std::exception_ptr error);
  // Whether a set cancellation flag ends the call with the pause message at once (default true).
  // Off, the engine behaves as in its apply phase, which no longer checks the flag.
  void HonourPause(bool honour);

  std::vector<Call> Calls() const;
  bool WaitForCalls(size_t count, uint32_t timeoutMs = 10000) const;
  // Whether the running call saw the cancellation flag set.
  bool SawCancel() const;

 private:
  using Step = std::variant<Progress, UpdateResult, std::string, std::exception_ptr>;

  UpdateResult Run(std::wstring_view folder, std::wstring_view releaseUrl, const CancelFlag& cancel,
                   const ProgressCallback& progress, UpdateMode mode);

  const std::filesystem::path settingsFile_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Step> steps_;
  std::vector<Call> calls_;
  bool honourPause_ = true;
  bool sawCancel_ = false;
};

// A window of the launcher, created and shown, over a launcher folder of the test's own.
class TestWindow {
 public:
  // Options whose engine fails the test when called and whose folder picker is never shown.
  static WindowOptions Options(const std::filesystem::path& launcherFolder);

  explicit TestWindow(WindowOptions options, bool startUpdate = false);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return window_->hwnd(); }
  bool IsOpen() const { return window_->hwnd() != nullptr; }
  HWND Control(int id) const { return GetDlgItem(hwnd(), id); }

  std::wstring Text(int id) const;
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  bool Visible(int id) const { return IsWindowVisible(Control(id)) != FALSE; }
  int ProgressPosition() const;
  // The control's rectangle in client coordinates.
  RECT ControlRect(int id) const;

  // A click as the button sends it to the window.
  void Click(int id) const;
  // Pumps until the control shows text.
  bool WaitForText(int id, const std::wstring& text, uint32_t timeoutMs = 10000) const;
  bool WaitForClosed(uint32_t timeoutMs = 10000) const;

  // Ends the window object (its destructor stops a running update first).
  void Destroy() { window_.reset(); }

 private:
  std::unique_ptr<Window> window_;
};


// A 32-bit picture drawn by the window's own painting code.
class ClientPicture {
 public:
  // The client area as the window paints it (WM_PRINTCLIENT), without the child controls.
  static ClientPicture OfClient(HWND window);
  // A button drawn by the window's owner-draw handler with the given item state.
  static ClientPicture OwnerDrawnButton(HWND window, int id, UINT itemState);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb At(int x, int y) const;
  // Pixels in [left, right) x [top, bottom) within distance of colour (in every channel).
  int CountNear(Rgb colour, int distance, int left, int top, int right, int bottom) const;

 private:
  // Renders into a fresh top-down picture of that size.
  ClientPicture(int width, int height, const std::function<void(HDC)>& draw);

  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;  // 0x00RRGGBB, top-down rows
};

::testing::AssertionResult ColourNear(Rgb actual, Rgb expected, int distance = 0);

}  // namespace vexa::test
