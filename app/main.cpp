// Process entry: one command-line mode, or the launcher window with its message loop.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <memory>

#include "app/command_line.h"
#include "app/error_box.h"
#include "core/errors.h"
#include "selfupdate/handoff.h"
#include "ui/window.h"

namespace {

// Owns the vector returned by CommandLineToArgvW.
class ArgumentVector {
 public:
  // On failure the count is 0, so wWinMain takes the window path and does not read the null
  // vector.
  ArgumentVector() { argv_ = CommandLineToArgvW(GetCommandLineW(), &argc_); if (argv_ == nullptr) argc_ = 0; }
  ~ArgumentVector() { Release(); }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  void Release() {
    // The vector and its strings are one block, so a single LocalFree releases both. Clearing the
    // pointer lets the destructor run after an explicit Release.
    if (argv_ != nullptr) LocalFree(argv_);
    argv_ = nullptr;
  }
  int count() const { return argc_; }
  const wchar_t* const* values() const { return argv_; }

 private:
  int argc_ = 0;
  wchar_t** argv_ = nullptr;
};

int RunWindow(HINSTANCE instance, int showCommand, bool startUpdate) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  int exitCode = 0;
  try {
    auto window = std::make_unique<vexa::Window>(vexa::ProductWindowOptions());
    if (window->Create(instance, showCommand, startUpdate)) {
      MSG message;
      // GetMessageW returns 0 for WM_QUIT and -1 on failure; both end the loop.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW handles keyboard navigation such as Tab; a message it has processed
        // must not be dispatched again.
        if (window->hwnd() != nullptr && IsDialogMessageW(window->hwnd(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    // The window is destroyed before CoUninitialize, so its destructor runs while COM is still
    // initialised.
    window.reset();
  } catch (const std::exception& error) {
    vexa::ShowErrorBox(vexa::LauncherCaption, vexa::DescribeError(error));
    exitCode = 1;
  }
  CoUninitialize();
  return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  ArgumentVector arguments;
  const int argc = arguments.count();
  const wchar_t* const* argv = arguments.values();
  // Only --launcher-updated with exactly four arguments goes on to the window, so past this test a
  // count of 4 means that case.
  if (argc >= 2 && !(argc == 4 && std::wstring_view(argv[1]) == L"--launcher-updated")) {
    const int code = vexa::RunCommandLine(argc, argv);
    arguments.Release();
    return code;
  }
  bool startUpdate = false;
  if (argc == 4) {
    try {
      vexa::CleanLauncherUpdate(argv[2], vexa::ParseProcessId(argv[3]));
      startUpdate = true;
    } catch (const std::exception& error) {
      // A failed clean-up is shown, and the window still opens, but without starting an update.
      vexa::ShowErrorBox(vexa::LauncherUpdateCaption, vexa::DescribeError(error));
    }
  }
  arguments.Release();
  return RunWindow(instance, showCommand, startUpdate);
}
