// A stand-in for the game executables in tests. Copy it into a folder under any name N
// (for example StarfoldAscend.exe); it talks to the test through files beside that copy:
//
//   N.record    written at start: the full command line, a line feed, the current directory
//               (UTF-16LE, no byte-order mark). Written whole through a temporary file.
//   N.exitcode  optional: the exit code as unsigned decimal text (default 0).
//   N.hold      optional: the name of an event (ASCII). The program creates or opens that
//               manual-reset event, sets the event of that name + "-started" when one exists,
//               and stays running until the first one is set (at most two minutes, so a
//               forgotten copy never outlives its test for long).
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring ModulePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return buffer;
}

std::wstring CurrentDirectory() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  buffer.resize(length);
  return buffer;
}

bool ReadText(const std::wstring& path, std::string* text) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), {});
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) {
    text->pop_back();
  }
  return true;
}

void WriteRecord(const std::wstring& path, const std::wstring& content) {
  const std::wstring temporary = path + L".tmp";
  {
    std::ofstream out(temporary.c_str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size() * sizeof(wchar_t)));
  }
  MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

uint32_t ReadExitCode(const std::wstring& path) {
  std::string text;
  if (!ReadText(path, &text)) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<uint32_t>(value);
}

void HoldUntilReleased(const std::wstring& path) {
  std::string name;
  if (!ReadText(path, &name) || name.empty()) return;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
  if (event == nullptr) return;
  const std::string startedName = name + "-started";
  if (HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, std::wstring(startedName.begin(), startedName.end()).c_str())) {
    SetEvent(started);
    CloseHandle(started);
  }
  WaitForSingleObject(event, 120000);
  CloseHandle(event);
}

}  // namespace

int wmain() {
  const std::wstring self = ModulePath();
  WriteRecord(self + L".record", std::wstring(GetCommandLineW()) + L"\n" + CurrentDirectory());
  HoldUntilReleased(self + L".hold");
  ExitProcess(ReadExitCode(self + L".exitcode"));
}
