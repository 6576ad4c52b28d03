// Test helper: opens a file the way another program would and keeps it open.
//
//   lock_holder <file> <none|read-write> <ready event> <release event>
//
// Opens (creating when missing) the file for reading and writing with no sharing ("none") or
// with read and write sharing but no delete sharing ("read-write"). When the open fails the
// program ends at once with the Windows error as exit code. Otherwise it signals the ready event
// and holds the file until the release event is signalled (at most 60 seconds), then ends with 0.
#include <windows.h>

#include <cwchar>

namespace {

constexpr DWORD HoldLimitMs = 60000;
constexpr DWORD UsageError = 1000;

DWORD ShareMode(const wchar_t* name) {
  if (std::wcscmp(name, L"none") == 0) return 0;
  if (std::wcscmp(name, L"read-write") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  return MAXDWORD;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return UsageError;
  const DWORD share = ShareMode(argv[2]);
  if (share == MAXDWORD) return UsageError;

  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
  if (ready == nullptr || release == nullptr) return UsageError;

  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(ready);
    CloseHandle(release);
    return static_cast<int>(error);
  }
  SetEvent(ready);
  WaitForSingleObject(release, HoldLimitMs);
  CloseHandle(file);
  CloseHandle(ready);
  CloseHandle(release);
  return 0;
}
