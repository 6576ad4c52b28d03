// One measured step run in a child copy of the benchmark executable, so that every step starts
// with a fresh process (its own peak working set, no warm connections); and the launcher's
// `--sync` run the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace vexa::bench {

struct StepResult {
  double seconds = 0;    // wall time of the step
  double processor = 0;  // user and kernel time of the whole child process
  uint64_t peak = 0;     // the child's peak working set in bytes
  // Working sets the step may take (0: not taken): once its list of files was read, and once
  // everything the measured call is given was in memory, just before the call.
  uint64_t listed = 0;
  uint64_t inputs = 0;
};

// In the child: prints the result line that RunChildStep reads, with the working sets the step
// took (WorkingSetBytes()).
void PrintStepResult(const Stopwatch& watch, uint64_t listed = 0, uint64_t inputs = 0);

// Runs `vexa_bench <step> <arguments...>` and reads its result line; raises when it fails.
StepResult RunChildStep(const std::string& step, const std::vector<std::string>& arguments);

struct LauncherRun {
  double seconds = 0;           // wall time measured by this process
  uint64_t peakWorkingSet = 0;  // 0 when Wine gives no figure
};

// Runs `<launcher> --sync <folder> <url>` and waits for it; raises when it fails.
LauncherRun RunLauncherSync(const std::filesystem::path& launcher, const std::wstring& folder, const std::wstring& url);

}  // namespace vexa::bench
