/*
 * Measures work done in a separate process. RunChildStep starts this executable again for one
 * step, and PrintStepResult, called in that child, prints the single line the parent reads back.
 * RunLauncherSync instead times a launcher process from outside. A fresh process matters for the
 * peak working set, which never falls during a process's life.
 */
#include "bench/child_step.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "core/process.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "tests/support/child_process.h"

namespace vexa::bench {

void PrintStepResult(const Stopwatch& watch, uint64_t listed, uint64_t inputs) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // A FILETIME is two 32-bit halves in units of 100 nanoseconds, hence the factor 2^32 and the
  // division by 1e7.
  auto seconds = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7; };
  // RunChildStep reads these fields by position, skipping each label as one word, so both must
  // change together.
  std::printf("seconds %.6f processor %.6f peak %llu listed %llu inputs %llu\n", watch.Seconds(),
              seconds(kernel) + seconds(user), static_cast<unsigned long long>(PeakWorkingSetBytes()),
              static_cast<unsigned long long>(listed), static_cast<unsigned long long>(inputs));
}

// Runs this executable with the step's name and arguments; reads the result line it prints.
StepResult RunChildStep(const std::string& step, const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide{ToWide(step)};
  for (const auto& argument : arguments) wide.push_back(ToWide(argument));
  const test::ChildResult child = test::RunChild(test::ExecutablePath(), wide, test::NoTimeLimit);
  // The step's own messages go where the benchmark's go.
  std::fputs(child.err.c_str(), stderr);
  const std::string& output = child.out;
  StepResult result;
  // Output before the result line is skipped. If the line is missing, min turns npos into the
  // length, and substr gives an empty string instead of raising.
  std::istringstream fields(output.substr(std::min(output.find("seconds "), output.size())));
  std::string word;
  fields >> word >> result.seconds >> word >> result.processor >> word >> result.peak >> word >> result.listed >>
      word >> result.inputs;
  if (child.exitCode != 0 || result.seconds <= 0) throw std::runtime_error(step + " failed: " + output);
  return result;
}

LauncherRun RunLauncherSync(const std::filesystem::path& launcher, const std::wstring& folder, const std::wstring& url) {
  const Stopwatch watch;
  // The launcher's --sync accepts only a loopback test URL; another one ends it with exit code 1,
  // which raises below.
  const UniqueHandle process = StartProcess(launcher, {L"--sync", folder, url});
  WaitForProcess(process, WaitWithoutLimit);
  LauncherRun run;
  run.seconds = watch.Seconds();
  const uint32_t code = ProcessExitCode(process);
  if (code != 0) throw std::runtime_error("the launcher failed with exit code " + std::to_string(code));
  PROCESS_MEMORY_COUNTERS counters{};
  // The open handle keeps the ended process's counters readable.
  if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) run.peakWorkingSet = counters.PeakWorkingSetSize;
  return run;
}

}  // namespace vexa::bench
