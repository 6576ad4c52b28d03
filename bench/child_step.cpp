#include "bench/child_step.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "engine/text.h"
#include "engine/unique_handle.h"

namespace vexa::bench {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

}  // namespace

void PrintStepResult(const Stopwatch& watch) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7; };
  std::printf("seconds %.6f processor %.6f peak %llu\n", watch.Seconds(), seconds(kernel) + seconds(user),
              static_cast<unsigned long long>(PeakWorkingSetBytes()));
}

// Runs this executable with the step's name and arguments; reads the result line it prints.
StepResult RunChildStep(const std::string& step, const std::vector<std::string>& arguments) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(exe) + L"\" " + ToWide(step);
  for (const auto& argument : arguments) line += L" \"" + ToWide(argument) + L"\"";

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  Check(CreatePipe(&readEnd, &writeEnd, &inherit, 0), "CreatePipe");
  UniqueHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  Check(CreateProcessW(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info),
        "CreateProcessW");
  const UniqueHandle process(info.hProcess), thread(info.hThread);
  writer.reset();
  std::string output;
  char block[512];
  DWORD read = 0;
  while (ReadFile(reader.get(), block, sizeof(block), &read, nullptr) && read > 0) output.append(block, read);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  StepResult result;
  std::istringstream fields(output.substr(std::min(output.find("seconds "), output.size())));
  std::string word;
  fields >> word >> result.seconds >> word >> result.processor >> word >> result.peak;
  if (code != 0 || result.seconds <= 0) throw std::runtime_error(step + " failed: " + output);
  return result;
}

}  // namespace vexa::bench
