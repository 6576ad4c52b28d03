// Windows side of the self-update's platform calls.
#include <windows.h>

#include "selfupdate/update_platform.h"

namespace vexa {

WinError CreateSingleFolder(const std::filesystem::path& folder) {
  return CreateDirectoryW(folder.c_str(), nullptr) ? 0 : GetLastError();
}

WinError CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return CopyFileW(from.c_str(), to.c_str(), TRUE) ? 0 : GetLastError();
}

uint64_t MillisecondsSinceStart() { return GetTickCount64(); }

UniqueHandle OpenProcessToWait(uint32_t processId, WinError& error) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  error = process ? 0 : GetLastError();
  return process;
}

WaitOutcome WaitForProcess(const UniqueHandle& process, uint32_t timeoutMs) {
  switch (WaitForSingleObject(process.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitOutcome::Ended;
    case WAIT_TIMEOUT:
      return WaitOutcome::TimedOut;
    default:
      return WaitOutcome::Failed;
  }
}

}  // namespace vexa
