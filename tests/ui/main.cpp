// Entry of ui_tests: the process is set up as the launcher's window path sets up its own (the
// launcher's application manifest with common controls 6, per-monitor DPI awareness as that
// manifest declares, COM in a single-threaded apartment, the progress-bar class) before the
// tests run.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t WineProgramSettings[] = L"Software\\Wine\\AppDefaults\\ui_tests.exe\\X11 Driver";

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine without a window manager, closing a top-level window that the X server was asked to
// manage waits two seconds for a state change that never comes. Wine's per-program setting keeps
// this program's windows unmanaged (placed where Windows puts them, without decoration), so the
// many windows of the suite close at once; other programs keep their setting. Wine reads it when
// a process starts: false when it had to be written now, for the next process.
bool WindowsAreUnmanaged() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, WineProgramSettings, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return true;  // nothing to be gained
  }
  wchar_t value[8] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  const bool set = RegQueryValueExW(key, L"Managed", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                       ERROR_SUCCESS &&
                   value[0] == L'N';
  if (!set) {
    static constexpr wchar_t No[] = L"N";
    RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(No), sizeof(No));
  }
  RegCloseKey(key);
  return set;
}

// Runs this program again with the same command line and standard handles; its exit code.
int RunAgain() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  std::wstring line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    return 1;
  }
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

// Activates the application manifest embedded in the launcher built beside this program for the
// rest of the process, so that the window's controls are the same common controls 6 (with
// visual styles) as the launcher's.
void UseLauncherManifest() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"VEXA-Launcher.exe";
  ACTCTXW context{};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  HANDLE handle = CreateActCtxW(&context);
  ULONG_PTR cookie = 0;
  if (handle == INVALID_HANDLE_VALUE || !ActivateActCtx(handle, &cookie)) {
    fprintf(stderr, "the launcher's manifest could not be activated (error %lu)\n", GetLastError());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (RunningUnderWine() && !WindowsAreUnmanaged()) return RunAgain();

  UseLauncherManifest();
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
