// Windows side of the self-update's platform calls.
#include <windows.h>

#include "selfupdate/update_platform.h"

namespace vexa {

WinError CreateSingleFolder(const std::filesystem::path& folder) {
  // GetLastError is read directly after the failed call, before another call can replace the
  // thread's error number.
  return CreateDirectoryW(folder.c_str(), nullptr) ? 0 : GetLastError();
}

WinError CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // TRUE makes CopyFileW fail on an existing target instead of overwriting it.
  return CopyFileW(from.c_str(), to.c_str(), TRUE) ? 0 : GetLastError();
}

uint64_t MillisecondsSinceStart() { return GetTickCount64(); }

}  // namespace vexa
