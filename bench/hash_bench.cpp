// hash <file> [rounds]: HashFile against a bare loop of ReadFile and BCrypt calls over the same
// file, alternating which goes first in each round.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bare_hash.h"
#include "bench/bench_util.h"
#include "core/constants.h"
#include "core/hashing.h"
#include "core/unique_handle.h"

namespace vexa::bench {
namespace {

// Hashes one file repeatedly with HashFile and with a bare loop, both in this process and with the
// same buffer, and decides by processor time whether HashFile keeps up. An untimed bare pass comes
// first, and its digest is the reference for the rounds. Each round must reproduce that digest
// with both loops and report full progress before its times count. The limit applies to the median
// of bare time over HashFile time: 1.92 s against 2.00 s gives 0.96 and passes.
constexpr double RequiredRatio = 0.95;

int Run(std::span<const std::string> arguments) {
  if (arguments.empty()) throw std::invalid_argument("usage: hash <file> [rounds]");
  const std::filesystem::path path(arguments[0]);
  const uint32_t rounds = CountArgument(arguments, 1, 5);
  // Throws if the file is missing, before anything is timed.
  const uint64_t size = std::filesystem::file_size(path);
  std::vector<std::byte> buffer(ReadBufferSize);
  const CancelFlag cancel{false};
  std::atomic<uint64_t> reported{0};
  // As the engine uses it: a progress callback after every block.
  const HashProgress progress = [&](uint64_t total) { reported.store(total, std::memory_order_relaxed); };

  std::printf("file: %s (%llu bytes), buffer %zu bytes, %u rounds\n", path.string().c_str(),
              static_cast<unsigned long long>(size), buffer.size(), rounds);
  const std::string warm = BareHashFile(path, buffer);  // brings the file into the page cache

  std::vector<double> engineRates, bareRates, wallRatios, cpuRatios;
  for (uint32_t round = 0; round < rounds; ++round) {
    double engineSeconds = 0, bareSeconds = 0, engineCpu = 0, bareCpu = 0;
    std::string engineDigest, bareDigest;
    for (int turn = 0; turn < 2; ++turn) {
      // HashFile goes first in even rounds and second in odd ones, so a drift in machine load does
      // not always hit the same loop.
      const bool engineTurn = (turn == 0) == (round % 2 == 0);
      // Both stopwatches are created anew for each turn, so a turn never includes the other loop's
      // time.
      const Stopwatch watch;
      const CpuStopwatch cpu;
      if (engineTurn) {
        engineDigest = HashFile(path, buffer, cancel, progress);
        engineSeconds = watch.Seconds();
        engineCpu = cpu.Seconds();
      } else {
        bareDigest = BareHashFile(path, buffer);
        bareSeconds = watch.Seconds();
        bareCpu = cpu.Seconds();
      }
    }
    // Comparing with the first pass as well catches a file that changes between rounds, where both
    // loops could still agree with each other. The exception ends the benchmark without a verdict.
    if (engineDigest != bareDigest || engineDigest != warm || reported.load() != size) {
      throw std::runtime_error("the two loops disagree on the digest or the progress");
    }
    engineRates.push_back(MegabytesPerSecond(size, engineSeconds));
    bareRates.push_back(MegabytesPerSecond(size, bareSeconds));
    wallRatios.push_back(bareSeconds / engineSeconds);
    // A very short run can measure as no processor time at all. Recording 0 avoids the division,
    // and it counts as a miss, since 0 is below the limit.
    cpuRatios.push_back(engineCpu > 0 ? bareCpu / engineCpu : 0);
    std::printf("round %u: HashFile %.1f MB/s, bare loop %.1f MB/s, ratio %.3f (processor time: %.2f s vs %.2f s, "
                "ratio %.3f)\n",
                round + 1, engineRates.back(), bareRates.back(), wallRatios.back(), engineCpu, bareCpu,
                cpuRatios.back());
  }
  PrintLine("sha256: " + warm);
  PrintFigure("HashFile median", Median(engineRates), "MB/s");
  PrintFigure("bare ReadFile+BCrypt loop median", Median(bareRates), "MB/s");
  const double wallRatio = Median(wallRatios);
  const double cpuRatio = Median(cpuRatios);
  PrintFigure("median ratio HashFile/bare (wall time)", wallRatio, "", 3);
  PrintFigure("median ratio HashFile/bare (processor time)", cpuRatio, "", 3);
  PrintFigure("peak working set", static_cast<double>(PeakWorkingSetBytes()) / 1e6, "MB");
  // Wall time swings with whatever else the machine runs; processor time is the cost itself.
  const bool reaches = cpuRatio >= RequiredRatio;
  // Both texts spell out the limit, so they have to change together with RequiredRatio.
  PrintLine(reaches ? "verdict: HashFile reaches 0.95 of the bare loop (processor time)"
                    : "verdict: HashFile is BELOW 0.95 of the bare loop (processor time)");
  // 3 sets a missed target apart from main's 1 for an exception and 2 for wrong usage.
  return reaches ? 0 : 3;
}

const Registration registration{"hash", "<file> [rounds=5]",
                                "SHA-256 of a file: HashFile against a bare ReadFile+BCrypt loop, alternating", Run};

}  // namespace
}  // namespace vexa::bench
