// Windows side of the process calls.
#include <windows.h>

#include "core/errors.h"
#include "core/process.h"
#include "core/text.h"

namespace vexa {
namespace {

// The program comes first, as argv[0] by convention. An argument holding a space, such as 1 2,
// stays one argument because of its quotes.
std::wstring ProcessCommandLine(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& argument : arguments) line += L" \"" + argument + L"\"";
  return line;
}

}  // namespace

UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments) {
  // Kept non-const because CreateProcessW may write into its command-line buffer.
  std::wstring line = ProcessCommandLine(exe, arguments);
  const std::wstring application = exe.wstring();
  const std::wstring folder = exe.parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &created)) {
    // Read before the message is built, since later calls may overwrite the thread's last error.
    const DWORD error = GetLastError();
    ThrowWindowsErrorCode("Unable to start " + ToUtf8(exe.filename().wstring()), error);
  }
  UniqueHandle process(created.hProcess);
  UniqueHandle thread(created.hThread);  // never handed out: closed on return
  return process;
}

UniqueHandle OpenProcessToWait(uint32_t processId, WinError& error) {
  // SYNCHRONIZE does not include the right to query, so ProcessExitCode on this handle gives its
  // fallback of 1.
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  error = process ? 0 : GetLastError();
  return process;
}

WaitOutcome WaitForProcess(const UniqueHandle& process, uint32_t timeoutMs) {
  // WaitWithoutLimit has the value of INFINITE, with which TimedOut cannot occur.
  switch (WaitForSingleObject(process.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitOutcome::Ended;
    case WAIT_TIMEOUT:
      return WaitOutcome::TimedOut;
    default:
      return WaitOutcome::Failed;
  }
}

uint32_t ProcessExitCode(const UniqueHandle& process) {
  DWORD code = 1;
  // A process still running reports 259 (STILL_ACTIVE) as its code, so wait for Ended first.
  if (!GetExitCodeProcess(process.get(), &code)) code = 1;
  return code;
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace vexa
