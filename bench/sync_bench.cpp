// sync-check <launcher.exe> <folder> <url> [rounds]: the full check of an installed release
// through `VEXA-Launcher.exe --sync` (start-up and release-list fetch included) against the bare
// hashing loop over the same files, alternating which goes first in each round.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_hash.h"
#include "bench/bench_util.h"
#include "engine/core/constants.h"
#include "engine/core/process.h"
#include "engine/core/state_paths.h"
#include "engine/core/unique_handle.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
  double seconds = 0;
  uint64_t peakWorkingSet = 0;
};

ChildRun RunLauncher(const fs::path& launcher, const std::wstring& folder, const std::wstring& url) {
  const Stopwatch watch;
  const UniqueHandle process = StartProcess(launcher, {L"--sync", folder, url});
  WaitForProcess(process, WaitWithoutLimit);
  ChildRun run;
  run.seconds = watch.Seconds();
  const uint32_t code = ProcessExitCode(process);
  if (code != 0) throw std::runtime_error("the launcher failed with exit code " + std::to_string(code));
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) run.peakWorkingSet = counters.PeakWorkingSetSize;
  return run;
}

// The release files of the folder: everything but the launcher's state folder.
std::vector<fs::path> ReleaseFiles(const fs::path& folder, uint64_t* bytes) {
  std::vector<fs::path> files;
  *bytes = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == StateFolderName) {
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

int Run(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: sync-check <launcher.exe> <folder> <url> [rounds]");
  const fs::path launcher(arguments[0]);
  const fs::path folder(arguments[1]);
  const std::wstring url(arguments[2].begin(), arguments[2].end());
  const uint32_t rounds = CountArgument(arguments, 3, 3);
  uint64_t bytes = 0;
  const std::vector<fs::path> files = ReleaseFiles(folder, &bytes);
  std::vector<std::byte> buffer(ReadBufferSize);
  std::printf("installed release: %zu files, %llu bytes, %u rounds\n", files.size(),
              static_cast<unsigned long long>(bytes), rounds);

  RunLauncher(launcher, folder.wstring(), url);  // warms the page cache and Wine
  std::vector<double> ratios, launcherRates, bareRates;
  uint64_t peak = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    double launcherSeconds = 0, bareSeconds = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        const ChildRun run = RunLauncher(launcher, folder.wstring(), url);
        launcherSeconds = run.seconds;
        peak = std::max(peak, run.peakWorkingSet);
      } else {
        const Stopwatch watch;
        for (const fs::path& file : files) BareHashFile(file, buffer);
        bareSeconds = watch.Seconds();
      }
    }
    launcherRates.push_back(MegabytesPerSecond(bytes, launcherSeconds));
    bareRates.push_back(MegabytesPerSecond(bytes, bareSeconds));
    ratios.push_back(launcherSeconds / bareSeconds);
  }
  PrintFigure("launcher --sync check (median)", Median(launcherRates), "MB/s");
  PrintFigure("bare ReadFile + BCrypt loop (median)", Median(bareRates), "MB/s");
  PrintFigure("time ratio launcher / bare (median, target <= 1.05)", Median(ratios), "", 3);
  PrintFigure("launcher peak working set", static_cast<double>(peak) / 1e6, "MB");
  return Median(ratios) <= 1.05 ? 0 : 1;
}

const Registration registration{"sync-check", "<launcher.exe> <folder> <url> [rounds]",
                                "a full check of an installed release against the bare hash loop", Run};

}  // namespace
}  // namespace vexa::bench
