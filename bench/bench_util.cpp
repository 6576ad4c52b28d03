/*
 * Holds the benchmark table and the helpers that benchmarks measure and print with. Registration
 * objects fill the table during static initialisation, and Benchmarks exposes it read-only
 * afterwards. The time and memory readers return 0 when Windows refuses the query, so a 0 can mean
 * "not known".
 */
#include "bench/bench_util.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/state_paths.h"

namespace vexa::bench {
namespace {

std::vector<Benchmark>& Table() {
  // A function-local static is built on first use, so a Registration in any source file can add to
  // it whatever the initialisation order.
  static std::vector<Benchmark> table;
  return table;
}

}  // namespace

Registration::Registration(std::string_view name, std::string_view usage, std::string_view summary,
                           BenchmarkFunction run) {
  // The table stores views, so the texts must outlive it, as string literals do.
  Table().push_back({name, usage, summary, run});
}

const std::vector<Benchmark>& Benchmarks() { return Table(); }

double CpuStopwatch::ThreadCpuSeconds() {
  // The times belong to the calling thread, so a CpuStopwatch must be read on the thread that
  // created it.
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100-nanosecond units
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  // For 3, 1, 2, 10 the sorted middle pair is 2 and 3, giving 2.5.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MegabytesPerSecond(uint64_t bytes, double seconds) {
  // 50,000,000 bytes in 2 seconds give 25; a time of 0 gives 0 instead of a division by zero.
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

uint64_t PeakWorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
}

uint64_t WorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
}

std::vector<std::filesystem::path> ListReleaseFiles(const std::filesystem::path& folder, uint64_t* bytes) {
  std::vector<std::filesystem::path> files;
  *bytes = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename() == StateFolderName) {
      // Keeps the next increment from entering the folder. The name is matched at every depth, not
      // just at the top.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files.push_back(it->path());
      *bytes += it->file_size();
    }
  }
  return files;
}

uint32_t CountArgument(std::span<const std::string> arguments, size_t index, uint32_t fallback) {
  if (arguments.size() <= index) return fallback;
  const std::string& text = arguments[index];
  // Six digits at most limit a count to 999999, so stoul cannot overflow.
  if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw std::invalid_argument("not a count: " + text);
  }
  const uint32_t value = static_cast<uint32_t>(std::stoul(text));
  if (value == 0) throw std::invalid_argument("a count must be at least 1");
  return value;
}

void PrintFigure(std::string_view name, double value, std::string_view unit, int decimals) {
  // A view need not end in a null, so its length is passed as the precision.
  std::printf("%.*s: %.*f %.*s\n", static_cast<int>(name.size()), name.data(), decimals, value,
              static_cast<int>(unit.size()), unit.data());
  std::fflush(stdout);
}

void PrintLine(std::string_view text) {
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

std::string TargetText(std::string_view relation, double value) {
  char number[32];
  // %g drops trailing zeros: 1.10 prints as 1.1 and 2.0 as 2.
  std::snprintf(number, sizeof(number), "%g", value);
  return "target " + std::string(relation) + " " + number;
}

}  // namespace vexa::bench
