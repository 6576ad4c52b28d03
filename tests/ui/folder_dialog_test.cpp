// The shell's folder dialog as the folder button shows it: owned by the window, with its title,
// opened at the current folder, answering with the chosen folder or nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/folder_dialog.h"

namespace vexa {
namespace {

using test::TempDir;
using test::TestWindow;

constexpr wchar_t DialogTitle[] = L"Select the Starfold Ascend installation folder";

BOOL CALLBACK FindNameEdit(HWND child, LPARAM found) {
  wchar_t className[16] = {};
  GetClassNameW(child, className, 16);
  if (lstrcmpiW(className, L"Edit") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// Waits on its own thread for the dialog, notes whether the expected window owns it, types a
// name into its name box when given one, and presses one of its buttons. The dialog runs its
// own message loop on the test's thread meanwhile.
class DialogAnswer {
 public:
  DialogAnswer(HWND owner, WPARAM button, std::wstring typedName = {})
      : thread_([this, owner, button, typedName](std::stop_token stop) {
          const ULONGLONG deadline = GetTickCount64() + 20000;
          while (!stop.stop_requested() && GetTickCount64() < deadline) {
            if (HWND dialog = FindWindowW(nullptr, DialogTitle)) {
              ownedByWindow_ = GetWindow(dialog, GW_OWNER) == owner;
              shown_ = true;
              if (!typedName.empty()) {
                HWND edit = nullptr;
                EnumChildWindows(dialog, FindNameEdit, reinterpret_cast<LPARAM>(&edit));
                SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typedName.c_str()));
              }
              PostMessageW(dialog, WM_COMMAND, button, 0);
              // A dialog that ignores the button is cancelled, so that the test fails instead
              // of waiting for ever.
              const ULONGLONG closeBy = GetTickCount64() + 10000;
              while (IsWindow(dialog) && GetTickCount64() < closeBy) Sleep(25);
              if (IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
              return;
            }
            Sleep(25);
          }
        }) {}

  bool shown() const { return shown_; }
  bool ownedByWindow() const { return ownedByWindow_; }

 private:
  std::atomic<bool> shown_{false};
  std::atomic<bool> ownedByWindow_{false};
  std::jthread thread_;
};

TEST(FolderDialog, CancelAnswersNothing) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  std::optional<std::wstring> chosen;
  {
    DialogAnswer answer(window.hwnd(), IDCANCEL);
    chosen = ShowFolderDialog(window.hwnd(), launcher.path());
    ASSERT_TRUE(answer.shown()) << "no dialog titled as expected";
    EXPECT_TRUE(answer.ownedByWindow());
  }
  EXPECT_FALSE(chosen);
}

TEST(FolderDialog, OpensAtTheCurrentFolderAndAnswersTheChosenOne) {
  TempDir launcher;
  TempDir games;
  std::filesystem::create_directories(games / L"Starfold Ascend");
  TestWindow window(TestWindow::Options(launcher.path()));
  std::optional<std::wstring> chosen;
  {
    // A name typed in the dialog is taken relative to the folder it opened at.
    DialogAnswer answer(window.hwnd(), IDOK, L"Starfold Ascend");
    chosen = ShowFolderDialog(window.hwnd(), games.path());
    ASSERT_TRUE(answer.shown());
  }
  ASSERT_TRUE(chosen);
  EXPECT_EQ(std::filesystem::path(*chosen), games / L"Starfold Ascend");
}

}  // namespace
}  // namespace vexa
