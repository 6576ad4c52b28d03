// Shared pieces of the benchmark executable: registration, timing, medians and memory figures.
//
// A benchmark is one function registered under a name; `vexa_bench <name> [arguments]` runs it.
// To add one, create bench/<name>_bench.cpp with
//   static const vexa::bench::Registration registration{"name", "arguments", "what it measures", Run};
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::bench {

// Arguments after the benchmark's name. The result is the process exit code.
using BenchmarkFunction = int (*)(std::span<const std::string> arguments);

struct Benchmark {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  BenchmarkFunction run;
};

// Adds a benchmark to the table that main dispatches on (during static initialisation).
struct Registration {
  Registration(std::string_view name, std::string_view usage, std::string_view summary, BenchmarkFunction run);
};

const std::vector<Benchmark>& Benchmarks();

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Processor time (user and kernel) of the calling thread; unlike wall time it barely moves when
// other programs compete for the processors, so it compares two loops fairly on a busy machine.
class CpuStopwatch {
 public:
  CpuStopwatch() : start_(ThreadCpuSeconds()) {}
  double Seconds() const { return ThreadCpuSeconds() - start_; }
  static double ThreadCpuSeconds();

 private:
  double start_;
};

// Median of the values (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> values);

// Megabytes (10^6 bytes) per second.
double MegabytesPerSecond(uint64_t bytes, double seconds);

// The process's peak working set so far.
uint64_t PeakWorkingSetBytes();
// The process's working set now.
uint64_t WorkingSetBytes();

// The release files of an installed folder: everything but the launcher's state folder. Their
// total size goes to *bytes.
std::vector<std::filesystem::path> ListReleaseFiles(const std::filesystem::path& folder, uint64_t* bytes);

// Reads an unsigned count argument, or the fallback when absent; raises on anything else.
uint32_t CountArgument(std::span<const std::string> arguments, size_t index, uint32_t fallback);

// Prints "name: value unit" on one line and flushes, so partial results survive a crash.
void PrintFigure(std::string_view name, double value, std::string_view unit, int decimals = 1);
void PrintLine(std::string_view text);

// "target <relation> <value>" for a figure's name, e.g. "target <= 1.1".
std::string TargetText(std::string_view relation, double value);

}  // namespace vexa::bench
