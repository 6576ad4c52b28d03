// sync-check <launcher.exe> <folder> <url> [rounds]: a full check of an installed release (nothing
// to download) against the bare single-thread hashing loop over the same files, in the same
// rounds: the launcher's `--sync` as players run it (start-up, release-list fetch and its own
// choice of threads included), and Synchronize checking on 1, 2 and 4 threads, each in a fresh
// vexa_bench process ("check-step"). The variants take turns in an order that rotates from
// round to round; every time is wall time measured by this process. The check steps' processor
// times (the whole process against the bare loop's thread) show what the threads cost on a busy
// machine.
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_hash.h"
#include "bench/bench_util.h"
#include "bench/child_step.h"
#include "core/constants.h"
#include "core/text.h"
#include "engine/synchronize.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

// The full check's speed against the bare loop: one thread costs no more than the loop, and the
// threads of this two-processor machine together reach this much of its speed.
constexpr double OneThreadSpeed = 0.95;
constexpr double ParallelSpeed = 1.7;

// check-step <threads> <folder> <url>: Synchronize with the product's services, its files checked
// on the given number of threads; the folder must already hold the release.
int RunCheckStep(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: check-step <threads> <folder> <url>");
  const uint64_t threads = CountArgument(arguments, 0, 1);
  const Stopwatch watch;
  SyncServices services = ProductSyncServices();
  services.checkThreads = [threads](const fs::path&) { return threads; };
  const CancelFlag cancel{false};
  const UpdateResult result =
      SynchronizeWith(services, ToWide(arguments[1]), ToWide(arguments[2]), cancel, {}, UpdateMode::GameOnly);
  if (result.updatedFiles != 0) throw std::runtime_error("the folder did not hold the release");
  PrintStepResult(watch);
  return 0;
}

struct Variant {
  std::string name;
  uint64_t threads = 0;  // 0: the launcher's own choice
  std::vector<double> seconds, speedRatios, processorRatios;
};

int Run(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: sync-check <launcher.exe> <folder> <url> [rounds]");
  const fs::path launcher(ToWide(arguments[0]));
  const fs::path folder(ToWide(arguments[1]));
  const std::wstring url = ToWide(arguments[2]);
  const uint32_t rounds = CountArgument(arguments, 3, 3);
  uint64_t bytes = 0;
  const std::vector<fs::path> files = ListReleaseFiles(folder, &bytes);
  std::vector<std::byte> buffer(ReadBufferSize);
  std::printf("installed release: %zu files, %llu bytes, %u rounds, %u processors\n", files.size(),
              static_cast<unsigned long long>(bytes), rounds, std::thread::hardware_concurrency());

  RunLauncherSync(launcher, folder.wstring(), url);  // warms the page cache and Wine
  std::vector<Variant> variants = {{"launcher --sync", 0}, {"check on 1 thread", 1}, {"check on 2 threads", 2},
                                   {"check on 4 threads", 4}};
  std::vector<double> bareSeconds;
  uint64_t peak = 0;
  const size_t turns = variants.size() + 1;  // the last turn is the bare loop's
  for (uint32_t round = 0; round < rounds; ++round) {
    std::vector<double> seconds(turns), processor(turns);
    for (size_t turn = 0; turn < turns; ++turn) {
      const size_t which = (turn + round) % turns;
      if (which == variants.size()) {
        const Stopwatch watch;
        const CpuStopwatch cpu;
        for (const fs::path& file : files) BareHashFile(file, buffer);
        seconds[which] = watch.Seconds();
        processor[which] = cpu.Seconds();
      } else if (variants[which].threads == 0) {
        const LauncherRun run = RunLauncherSync(launcher, folder.wstring(), url);
        seconds[which] = run.seconds;
        peak = std::max(peak, run.peakWorkingSet);
      } else {
        const Stopwatch watch;
        processor[which] =
            RunChildStep("check-step", {std::to_string(variants[which].threads), arguments[1], arguments[2]}).processor;
        seconds[which] = watch.Seconds();
      }
    }
    bareSeconds.push_back(seconds.back());
    std::printf("round %u: bare loop %.2f s", round + 1, seconds.back());
    for (size_t v = 0; v < variants.size(); ++v) {
      variants[v].seconds.push_back(seconds[v]);
      variants[v].speedRatios.push_back(seconds.back() / seconds[v]);
      variants[v].processorRatios.push_back(processor[v] / processor.back());
      std::printf(", %s %.2f s (%.2fx)", variants[v].name.c_str(), seconds[v], variants[v].speedRatios.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  PrintFigure("bare ReadFile + BCrypt loop, one thread (median)", MegabytesPerSecond(bytes, Median(bareSeconds)),
              "MB/s");
  bool reached = true;
  for (const Variant& variant : variants) {
    const double ratio = Median(variant.speedRatios);
    PrintFigure(variant.name + " (median)", MegabytesPerSecond(bytes, Median(variant.seconds)), "MB/s");
    std::string goal;
    if (variant.threads == 1) {
      goal = " (" + TargetText(">=", OneThreadSpeed) + ")";
      reached = reached && ratio >= OneThreadSpeed;
    } else if (variant.threads > 1) {
      goal = " (" + TargetText(">=", ParallelSpeed) + ")";
      reached = reached && ratio >= ParallelSpeed;
    }
    PrintFigure("  speed against the bare loop (median of rounds)" + goal, ratio, "", 3);
    // The check steps measure their own processor time; Wine's figure for the launcher, another
    // program, is not one.
    if (variant.threads != 0) {
      PrintFigure("  processor time against the bare loop's (median of rounds)", Median(variant.processorRatios),
                  "", 3);
    }
  }
  // Wine gives no memory figures of a process that has ended.
  if (peak != 0) PrintFigure("launcher peak working set", static_cast<double>(peak) / 1e6, "MB");
  PrintLine(reached ? "verdict: every check reaches its target" : "verdict: a check is BELOW its target");
  return reached ? 0 : 1;
}

const Registration registration{"sync-check", "<launcher.exe> <folder> <url> [rounds=3]",
                                "a full check of an installed release on 1, 2 and 4 threads and through --sync "
                                "against the bare single-thread hash loop",
                                Run};
const Registration stepRegistration{"check-step", "<threads> <folder> <url>",
                                    "one timed full check on a number of threads (used by sync-check)", RunCheckStep};

}  // namespace
}  // namespace vexa::bench
