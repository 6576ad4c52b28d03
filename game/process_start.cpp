// Starting a program with the launcher's fixed quoting rule.
#include "game/launch.h"

#include <windows.h>

#include <string>

#include "engine/errors.h"
#include "engine/text.h"

namespace vexa {
namespace {

// The executable and each argument in double quotes, nothing escaped: callers pass only
// values without double quotes and without a final backslash.
std::wstring ProcessCommandLine(const std::filesystem::path& exe,
                                const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& argument : arguments) line += L" \"" + argument + L"\"";
  return line;
}

}  // namespace

UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments) {
  std::wstring line = ProcessCommandLine(exe, arguments);
  const std::wstring application = exe.wstring();
  const std::wstring folder = exe.parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &created)) {
    const DWORD error = GetLastError();
    ThrowWindowsErrorCode("Unable to start " + ToUtf8(exe.filename().wstring()), error);
  }
  UniqueHandle process(created.hProcess);
  UniqueHandle thread(created.hThread);  // never handed out: closed on return
  return process;
}

}  // namespace vexa
