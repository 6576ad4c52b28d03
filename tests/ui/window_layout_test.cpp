// The window's class, controls, geometry and fonts at the system DPI and after a DPI change,
// and the Tab order.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <optional>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/control_ids.h"

namespace vexa {
namespace {

using test::TempDir;
using test::TestWindow;

// Creates real launcher windows and compares what Windows reports about them with tables of
// expected values. Positions and sizes are listed at 96 DPI and scaled to the DPI under test, so
// one table serves both the system DPI and a DPI change sent by message. A process has a single
// system DPI, so the last test changes the user's setting and runs the WindowLayout suite again in
// a child process, then reads the child's exit code and output. That setting is shared by the
// whole user session, which is why a scoped object puts it back.
struct Geometry {
  int id;
  int x, y, width, height;  // at 96 DPI
};

// In creation order.
constexpr std::array<Geometry, 9> Controls96 = {{
    {control::FolderLabel, 28, 272, 506, 24},
    {control::ChangeFolderButton, 558, 260, 144, 42},
    {control::StatusLine, 28, 326, 674, 25},
    {control::DetailLine, 28, 356, 674, 24},
    {control::ProgressBar, 28, 394, 674, 8},
    {control::SinglePlayerBox, 28, 426, 300, 25},
    {control::VersionLabel, 28, 476, 375, 24},
    {control::MainButton, 416, 458, 104, 44},
    {control::PlayButton, 535, 458, 167, 44},
}};

struct ClientSize {
  int dpi;
  int width;
  int height;
};
// The second row is the first times 1.5: 730 becomes 1095 and 526 becomes 789. A run at another
// system DPI needs a row of its own here.
constexpr std::array<ClientSize, 2> ClientSizes = {{{96, 730, 526}, {144, 1095, 789}}};

// Returns nothing for a DPI without a row, which makes the calling test fail, for example at 120
// DPI, rather than pass unchecked.
std::optional<ClientSize> ClientSizeFor(int dpi) {
  for (const ClientSize& size : ClientSizes) {
    if (size.dpi == dpi) return size;
  }
  return std::nullopt;
}

// The handle still belongs to the window that set it, so it is only read and not deleted here.
// With a null handle the test goes on with a zeroed LOGFONTW, and the caller's font checks then
// fail too.
LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  EXPECT_NE(handle, nullptr);
  GetObjectW(handle, sizeof(font), &font);
  return font;
}

// Position and size are scaled separately, each rounded by MulDiv to the nearest integer with
// halves going up. At 144 DPI a height of 25 is 37.5 and so 38, where plain integer division would
// give 37; layout code that scales the right or bottom edge instead can differ by a pixel.
void ExpectLaidOutFor(const TestWindow& window, int dpi) {
  for (const Geometry& control : Controls96) {
    SCOPED_TRACE(testing::Message() << "control " << control.id << " at " << dpi << " DPI");
    const RECT rect = window.ControlRect(control.id);
    EXPECT_EQ(rect.left, MulDiv(control.x, dpi, 96));
    EXPECT_EQ(rect.top, MulDiv(control.y, dpi, 96));
    EXPECT_EQ(rect.right - rect.left, MulDiv(control.width, dpi, 96));
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(control.height, dpi, 96));
    const LOGFONTW font = FontOf(window.Control(control.id));
    // A negative height asks for the character height without internal leading. 15 becomes -15 at
    // 96 DPI and, since 22.5 rounds up, -23 at 144 DPI.
    EXPECT_EQ(font.lfHeight, -MulDiv(15, dpi, 96));
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_STREQ(font.lfFaceName, L"Segoe UI");
  }
}

// The DPI test below runs this suite again in a child whose system DPI is 144.
TEST(WindowLayout, ClientAreaControlsAndFontsFollowTheSystemDpi) {
  const int dpi = static_cast<int>(GetDpiForSystem());
  // The DPI test at the end searches the child's output for this text, so its wording must change
  // in both places together.
  std::cout << "system DPI " << dpi << std::endl;
  const std::optional<ClientSize> expected = ClientSizeFor(dpi);
  ASSERT_TRUE(expected) << "no expectation for " << dpi << " DPI";

  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  EXPECT_EQ(static_cast<int>(GetDpiForWindow(window.hwnd())), dpi);
  RECT client{};
  GetClientRect(window.hwnd(), &client);
  // A client rectangle starts at (0, 0), so right and bottom are the width and height.
  EXPECT_EQ(client.right, expected->width);
  EXPECT_EQ(client.bottom, expected->height);
  ExpectLaidOutFor(window, dpi);
}

TEST(WindowLayout, WindowIsCentredInTheWorkArea) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window.hwnd(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The work area leaves out the taskbar and need not start at zero, hence the added origin. With
  // a work area 1920 wide from 0 and a frame 736 wide, left is (1920 - 736) / 2 = 592.
  EXPECT_EQ(frame.left, work.left + (work.right - work.left - width) / 2);
  EXPECT_EQ(frame.top, work.top + (work.bottom - work.top - height) / 2);
}

TEST(WindowLayout, ClassTitleAndFixedFrame) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  wchar_t name[64] = {};
  GetClassNameW(window.hwnd(), name, 64);
  EXPECT_STREQ(name, L"VEXAGameLauncher");
  wchar_t title[64] = {};
  GetWindowTextW(window.hwnd(), title, 64);
  EXPECT_STREQ(title, L"VEXA Launcher");
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window.hwnd(), GWL_STYLE));
  // WS_CAPTION consists of two bits, so the masked value is compared with the whole set; a test
  // for non-zero would accept a window with only some of these styles.
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN),
            static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN));
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
}

struct ControlExpectation {
  int id;
  const wchar_t* className;
  const wchar_t* text;  // null: not compared here
  DWORD styles;         // besides WS_CHILD
  DWORD typeMask;       // bits of styles that hold a type rather than flags
  DWORD ownExStyle;     // what the control adds to the extended style it was created with (0)
};

// The order matters here, because the test walks the sibling windows in step with this table.
// Controls96 is looked up by id instead.
constexpr std::array<ControlExpectation, 9> ControlsInOrder = {{
    {control::FolderLabel, L"Static", nullptr, SS_PATHELLIPSIS | SS_NOPREFIX, SS_ELLIPSISMASK, 0},
    {control::ChangeFolderButton, L"Button", L"Change folder", WS_TABSTOP | BS_OWNERDRAW, BS_TYPEMASK, 0},
    {control::StatusLine, L"Static", nullptr, SS_ENDELLIPSIS | SS_NOPREFIX, SS_ELLIPSISMASK, 0},
    {control::DetailLine, L"Static", nullptr, SS_ENDELLIPSIS | SS_NOPREFIX, SS_ELLIPSISMASK, 0},
    // Without visual styles the progress bar gives itself a static edge.
    {control::ProgressBar, L"msctls_progress32", L"", PBS_SMOOTH, 0, WS_EX_STATICEDGE},
    {control::SinglePlayerBox, L"Button", L"Single-player", WS_TABSTOP | BS_AUTOCHECKBOX, BS_TYPEMASK, 0},
    {control::VersionLabel, L"Static", L"Launcher 1.1.1", SS_NOPREFIX, 0, 0},
    {control::MainButton, L"Button", L"Download", WS_TABSTOP | BS_OWNERDRAW, BS_TYPEMASK, 0},
    {control::PlayButton, L"Button", L"Play Co-op", WS_TABSTOP | BS_OWNERDRAW, BS_TYPEMASK, 0},
}};

TEST(WindowLayout, NineControlsInTheirOrderWithTheirClassesStylesAndTexts) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  HWND child = GetWindow(window.hwnd(), GW_CHILD);
  for (const ControlExpectation& expected : ControlsInOrder) {
    SCOPED_TRACE(testing::Message() << "control " << expected.id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), expected.id);
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    // Window class names are case-insensitive, so "STATIC" would match "Static".
    EXPECT_EQ(lstrcmpiW(className, expected.className), 0) << className;
    if (expected.text != nullptr) {
      EXPECT_EQ(window.Text(expected.id), expected.text);
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
    EXPECT_EQ(style & WS_CHILD, static_cast<DWORD>(WS_CHILD));
    // Type values overlap as bits: BS_AUTOCHECKBOX is 0x3 and BS_OWNERDRAW is 0xB, so testing the
    // check box type as flags would also accept an owner-drawn button. Flags must therefore be
    // present, while the type field must be equal.
    const DWORD flags = expected.styles & ~expected.typeMask;
    EXPECT_EQ(style & flags, flags);
    EXPECT_EQ(style & expected.typeMask, expected.styles & expected.typeMask);
    // WS_EX_NOPARENTNOTIFY is masked out, so a control passes with or without it.
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_NOPARENTNOTIFY),
              static_cast<LONG_PTR>(expected.ownExStyle));
    child = GetWindow(child, GW_HWNDNEXT);
  }
  // After the last table entry the walk must have run out of siblings; a tenth control would be
  // left here.
  EXPECT_EQ(child, nullptr) << "more than nine controls";
}

TEST(WindowLayout, DpiChangeMovesTheWindowAndLaysOutWithANewFont) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  const int from = static_cast<int>(GetDpiForWindow(window.hwnd()));
  // The target always differs from the current DPI, so the test exercises a real change both at 96
  // and in the child run at 144.
  const int to = from == 144 ? 96 : 144;
  // Taken before the message, since afterwards the control reports its new font and the old handle
  // could no longer be found.
  const auto oldFont = reinterpret_cast<HFONT>(SendMessageW(window.Control(control::StatusLine), WM_GETFONT, 0, 0));

  // For a change to 144 DPI this is 1104 x 840 at (40, 30). SendMessageW returns only after the
  // window has handled the message, so a rectangle on the stack lives long enough.
  RECT suggested{40, 30, 40 + MulDiv(736, to, 96), 30 + MulDiv(560, to, 96)};
  SendMessageW(window.hwnd(), WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));

  RECT frame{};
  GetWindowRect(window.hwnd(), &frame);
  EXPECT_EQ(frame.left, suggested.left);
  EXPECT_EQ(frame.top, suggested.top);
  EXPECT_EQ(frame.right, suggested.right);
  EXPECT_EQ(frame.bottom, suggested.bottom);
  ExpectLaidOutFor(window, to);
  // The previous font is deleted once every control uses the new one.
  EXPECT_EQ(GetObjectType(oldFont), 0u);
}

// Tab moves through the tab-stop controls in creation order, skipping disabled ones.
TEST(WindowLayout, TabOrderFollowsCreationAndSkipsDisabledControls) {
  TempDir launcher;
  test::MakeInstallation(launcher / L"StarfoldAscend");
  auto order = [](const TestWindow& window) {
    std::vector<int> ids;
    HWND control = window.Control(control::ChangeFolderButton);
    // Five steps are more than the four tab stops, so the walk also shows the wrap back to the
    // first control. With Play disabled it wraps one step earlier.
    for (int i = 0; i < 5; ++i) {
      ids.push_back(GetDlgCtrlID(control));
      control = GetNextDlgTabItem(window.hwnd(), control, FALSE);
    }
    return ids;
  };
  {
    TestWindow installed(TestWindow::Options(launcher.path()));
    EXPECT_EQ(order(installed), (std::vector<int>{control::ChangeFolderButton, control::SinglePlayerBox, control::MainButton, control::PlayButton, control::ChangeFolderButton}));
  }
  // The first window is already destroyed by its scope. The second one starts without the
  // installation, which disables Play.
  std::filesystem::remove_all(launcher / L"StarfoldAscend");
  TestWindow notInstalled(TestWindow::Options(launcher.path()));
  EXPECT_EQ(order(notInstalled), (std::vector<int>{control::ChangeFolderButton, control::SinglePlayerBox, control::MainButton, control::ChangeFolderButton, control::SinglePlayerBox}));
}

// --- a second DPI ---------------------------------------------------------------------------

// Sets the user's DPI (as Wine reads it when a process starts) and restores the previous value.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof(previous_);
    DWORD type = 0;
    // Only a value of type REG_DWORD counts as a previous one. If there was none, the destructor
    // removes the value instead of writing 0.
    hadPrevious_ = RegQueryValueExW(key_, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&previous_),
                                    &size) == ERROR_SUCCESS &&
                   type == REG_DWORD;
    set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
           ERROR_SUCCESS;
  }
  // Also runs when the ASSERT in the test returns early. Without an open key nothing was changed,
  // so there is nothing to restore.
  ~ScopedLogPixels() {
    if (key_ == nullptr) return;
    if (hadPrevious_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof(previous_));
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  // A copy would restore the value and close the same key a second time.
  ScopedLogPixels(const ScopedLogPixels&) = delete;
  ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;

  bool set() const { return set_; }

 private:
  HKEY key_ = nullptr;
  DWORD previous_ = 0;
  bool hadPrevious_ = false;
  bool set_ = false;
};

// A process reads the DPI when it starts, so the layout suite runs again in a child copy of this
// executable started while the user's setting is 144. The setting is put back before the test
// ends; no other window program may start meanwhile (ctest keeps the entries that start one apart
// from ui_tests with the wine_dpi lock).
TEST(WindowDpi, LayoutSuitePassesAt144Dpi) {
  // Declared outside the block so that the result outlives the changed setting, which is restored
  // before the checks below.
  test::ChildResult child;
  {
    ScopedLogPixels pixels(144);
    ASSERT_TRUE(pixels.set());
    // The filter leaves out the WindowDpi suite, so the child does not start a child of its own.
    child = test::RunChild(test::ExecutableFolder() / L"ui_tests.exe", {L"--gtest_filter=WindowLayout.*"}, 120000);
  }
  EXPECT_FALSE(child.timedOut);
  EXPECT_EQ(child.exitCode, 0u) << child.out;
  // Proves that the child really ran at 144; a child at 96 DPI would pass its own checks and exit
  // with 0 as well.
  EXPECT_NE(child.out.find("system DPI 144"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace vexa
