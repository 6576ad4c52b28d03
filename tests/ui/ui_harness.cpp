/*
 * Drives a launcher window from the test's thread and can put a queue of scripted steps in place
 * of its update engine. The test's thread pumps messages until a condition holds, while a scripted
 * call waits on its own thread for the next step. The two share the steps, the recorded calls and
 * two flags, all under one mutex. Steps may be queued before or during a call, which takes them in
 * order until a result or an error ends it. Pictures come from paint messages sent to the window
 * with a memory bitmap as the target, whose pixels are then copied for colour checks.
 */
#include "tests/ui/ui_harness.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "tests/support/child_process.h"
#include "ui/control_ids.h"
#include "ui/gdi_objects.h"

namespace vexa::test {

// The queue is emptied before each look at the condition, so the condition sees what those
// messages did. It is checked at least once, even with a timeout of 0.
bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;  // posted by a window the test closed
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (condition()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // A condition may depend on something that posts no message, such as a file's size, so the
    // wait ends after 20 ms at the latest. With 5 ms left it lasts 5.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                              QS_ALLINPUT);
  }
}

// --- ScriptedEngine -------------------------------------------------------------------------

UpdateEngine ScriptedEngine::Function() {
  // The function keeps a pointer to this engine, so the engine must outlive every window that may
  // still call it.
  return [this](std::wstring_view folder, std::wstring_view releaseUrl, const CancelFlag& cancel,
                const ProgressCallback& progress, UpdateMode mode) {
    return Run(folder, releaseUrl, cancel, progress, mode);
  };
}

void ScriptedEngine::Report(Progress progress) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(std::move(progress));
  changed_.notify_all();
}

void ScriptedEngine::Succeed(UpdateResult result) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(std::move(result));
  changed_.notify_all();
}

void ScriptedEngine::Fail(std::string message) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(std::move(message));
  changed_.notify_all();
}

// The stored exception is rethrown on the calling thread with its own type, so handlers for that
// type still match.
void ScriptedEngine::Fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(std::move(error));
  changed_.notify_all();
}

void ScriptedEngine::HonourPause(bool honour) {
  std::lock_guard lock(mutex_);
  honourPause_ = honour;
  changed_.notify_all();
}

std::vector<ScriptedEngine::Call> ScriptedEngine::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Blocks without pumping messages, so whatever starts the call must not depend on a message still
// in this thread's queue. count covers the calls since construction, not just new ones.
bool ScriptedEngine::WaitForCalls(size_t count, uint32_t timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= count; });
}

bool ScriptedEngine::SawCancel() const {
  std::lock_guard lock(mutex_);
  return sawCancel_;
}

UpdateResult ScriptedEngine::Run(std::wstring_view folder, std::wstring_view releaseUrl, const CancelFlag& cancel,
                                 const ProgressCallback& progress, UpdateMode mode) {
  {
    std::lock_guard lock(mutex_);
    // Reset for each call, while steps_ is left alone: steps the last call did not take go to this
    // one.
    sawCancel_ = false;
    // The views are copied into strings because Calls() may be read after the caller's text is
    // gone.
    calls_.push_back({std::wstring(folder), std::wstring(releaseUrl), mode, std::filesystem::exists(settingsFile_)});
    changed_.notify_all();
  }
  for (;;) {
    Step step;
    {
      std::unique_lock lock(mutex_);
      // The cancellation flag has no signal of its own: look at it as the real engine does, at
      // short intervals while waiting.
      changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !steps_.empty(); });
      if (cancel.load()) sawCancel_ = true;
      if (steps_.empty()) {
        // Only an empty queue lets the pause end the call; steps already queued are played first.
        // With honourPause_ off the loop goes on, so the test has to queue a result or an error
        // for the call to return.
        if (honourPause_ && cancel.load()) ThrowError(PausedMessage);
        continue;
      }
      // Taken out under the lock but handled after it is released, so a progress callback can use
      // this engine without a deadlock.
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    if (const auto* record = std::get_if<Progress>(&step)) {
      if (progress) progress(*record);
    } else if (const auto* result = std::get_if<UpdateResult>(&step)) {
      return *result;
    } else {
      if (const auto* error = std::get_if<std::exception_ptr>(&step)) std::rethrow_exception(*error);
      ThrowError(std::get<std::string>(step));
    }
  }
}

// --- TestWindow -----------------------------------------------------------------------------

WindowOptions TestWindow::Options(const std::filesystem::path& launcherFolder) {
  WindowOptions options;
  options.launcherFolder = launcherFolder;
  options.releaseUrl = UnusedReleaseUrl;
  options.engine = [](std::wstring_view, std::wstring_view, const CancelFlag&, const ProgressCallback&,
                      UpdateMode) -> UpdateResult {
    ADD_FAILURE() << "the engine ran in a test that does not use it";
    // ADD_FAILURE only records the failure, so the call still has to be ended by an error.
    ThrowError("no engine in this test");
  };
  options.pickFolder = [](HWND, const std::filesystem::path&) -> std::optional<std::wstring> {
    ADD_FAILURE() << "the folder dialog opened in a test that does not use it";
    return std::nullopt;
  };
  return options;
}

TestWindow::TestWindow(WindowOptions options, bool startUpdate)
    : window_(std::make_unique<Window>(std::move(options))) {
  if (!window_->Create(GetModuleHandleW(nullptr), SW_SHOWNORMAL, startUpdate)) {
    ADD_FAILURE() << "the window could not be created";
  }
}

TestWindow::~TestWindow() = default;

std::wstring TestWindow::Text(int id) const {
  HWND control = Control(id);
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // The reported length can be larger than the real text, so the string is cut to the count
  // actually copied; the extra character made room for the terminating null.
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
  return text;
}

int TestWindow::ProgressPosition() const {
  return static_cast<int>(SendMessageW(Control(control::ProgressBar), 0x0408 /* PBM_GETPOS */, 0, 0));
}

RECT TestWindow::ControlRect(int id) const {
  RECT rect{};
  GetWindowRect(Control(id), &rect);
  // The two points are the corners of the RECT, moved from screen to client coordinates.
  MapWindowPoints(HWND_DESKTOP, hwnd(), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void TestWindow::Click(int id) const {
  // Sent, not posted, so the handler has finished when this returns. It reaches the window even if
  // the button is disabled.
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
}

bool TestWindow::WaitForText(int id, const std::wstring& text, uint32_t timeoutMs) const {
  return PumpUntil([&] { return IsOpen() && Text(id) == text; }, timeoutMs);
}

bool TestWindow::WaitForClosed(uint32_t timeoutMs) const {
  return PumpUntil([&] { return !IsOpen(); }, timeoutMs);
}

// --- pictures -------------------------------------------------------------------------------

ClientPicture::ClientPicture(int width, int height, const std::function<void(HDC)>& draw)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * static_cast<size_t>(height)) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first, which the index in At relies on. Rows of 32-bit
  // pixels need no padding, so they follow each other directly.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const MemoryDc dc;
  GdiObject<HBITMAP> bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) {
    ADD_FAILURE() << "no picture could be made";
    return;
  }
  {
    // The inner scope takes the bitmap out of the DC before its pixels are read.
    const ScopedSelection select(dc.get(), bitmap.get());
    draw(dc.get());
    // GDI may batch drawing calls; without the flush the pixels could be read before they are
    // drawn.
    GdiFlush();
  }
  const auto* source = static_cast<const uint32_t*>(bits);
  // The bits belong to the bitmap and go away with it, hence the copy. The mask clears the unused
  // top byte.
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = source[i] & 0x00FFFFFF;
}

ClientPicture ClientPicture::OfClient(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return ClientPicture(client.right, client.bottom, [&](HDC dc) {
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  });
}

ClientPicture ClientPicture::OwnerDrawnButton(HWND window, int id, UINT itemState) {
  HWND button = GetDlgItem(window, id);
  RECT rect{};
  GetClientRect(button, &rect);
  return ClientPicture(rect.right, rect.bottom, [&](HDC dc) {
    // Filled in by hand as the system would for an owner-drawn button, so a state can be drawn
    // without putting the real button into it.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = itemState;
    item.hwndItem = button;
    item.hDC = dc;
    item.rcItem = rect;
    SendMessageW(window, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
  });
}

Rgb ClientPicture::At(int x, int y) const {
  // x must stay below the width: in a picture 10 wide, x = 10 in row 0 is index 10, the first
  // pixel of row 1.
  const uint32_t pixel = pixels_.at(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x));
  return {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)};
}

namespace {
// The largest difference in one channel, not the sum: (10, 20, 30) and (12, 20, 25) are 5 apart.
int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}
}  // namespace

int ClientPicture::CountNear(Rgb colour, int distance, int left, int top, int right, int bottom) const {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (Distance(At(x, y), colour) <= distance) ++count;
    }
  }
  return count;
}

::testing::AssertionResult ColourNear(Rgb actual, Rgb expected, int distance) {
  if (Distance(actual, expected) <= distance) return ::testing::AssertionSuccess();
  char text[96];
  snprintf(text, sizeof(text), "#%02X%02X%02X, expected #%02X%02X%02X (within %d)", actual.red, actual.green,
           actual.blue, expected.red, expected.green, expected.blue, distance);
  return ::testing::AssertionFailure() << text;
}

}  // namespace vexa::test
