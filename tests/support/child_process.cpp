#include "tests/support/child_process.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "core/unique_handle.h"

namespace vexa::test {
namespace {

// The quotes keep an argument with spaces in one piece and an empty argument present.
std::wstring CommandLine(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  for (const auto& argument : arguments) line += L" \"" + argument + L"\"";
  return line;
}

// Moves whatever the pipe holds now into out, without blocking.
void Drain(HANDLE pipe, std::string* out) {
  char buffer[4096];
  DWORD available = 0;
  // Peeking first is what avoids blocking: ReadFile on an empty pipe would wait for as long as a
  // writer holds it.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &read, nullptr) || read == 0) {
      return;
    }
    out->append(buffer, read);
  }
}

}  // namespace

ChildResult RunChild(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                     uint32_t timeoutMs, const std::filesystem::path& workingFolder) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  UniqueHandle outReadOwner(outRead), outWriteOwner(outWrite), errReadOwner(errRead), errWriteOwner(errWrite);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  std::wstring line = CommandLine(exe, arguments);
  const std::wstring folder = workingFolder.wstring();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    throw std::runtime_error("CreateProcessW failed for " + exe.string() + " (Windows error " +
                             std::to_string(GetLastError()) + ")");
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  outWriteOwner.reset();
  errWriteOwner.reset();

  // The pipes are drained while the child runs and once more after it ended. Reading to the end
  // of the pipe instead would also wait for any program the child started that still holds it.
  ChildResult result;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const bool ended = WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0;
    Drain(outRead, &result.out);
    Drain(errRead, &result.err);
    if (ended) break;
    if (timeoutMs != NoTimeLimit && GetTickCount64() >= deadline) {
      result.timedOut = true;
      TerminateProcess(process.get(), 255);
      WaitForSingleObject(process.get(), INFINITE);
      break;
    }
  }
  Drain(outRead, &result.out);
  Drain(errRead, &result.err);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exitCode = code;
  return result;
}

RunningChild::RunningChild(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                           const std::filesystem::path& workingFolder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring line = CommandLine(exe, arguments);
  const std::wstring folder = workingFolder.wstring();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    throw std::runtime_error("CreateProcessW failed for " + exe.string() + " (Windows error " +
                             std::to_string(GetLastError()) + ")");
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
}

RunningChild::~RunningChild() {
  if (process_ == nullptr) return;
  // A zero time-out just asks whether the child has already ended.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 255);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

bool RunningChild::Wait(uint32_t timeoutMs) { return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0; }

// While the child runs, this gives STILL_ACTIVE (259), so call Wait first.
uint32_t RunningChild::ExitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

void RunningChild::Terminate() {
  TerminateProcess(process_, 255);
  WaitForSingleObject(process_, 10000);
}

std::filesystem::path ExecutablePath() {
  // Windows limits long paths to about 32767 characters, so the buffer holds any of them with its
  // terminator.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return buffer;
}

std::filesystem::path ExecutableFolder() { return ExecutablePath().parent_path(); }

std::filesystem::path LauncherPath() { return ExecutableFolder() / L"VEXA-Launcher.exe"; }

}  // namespace vexa::test
