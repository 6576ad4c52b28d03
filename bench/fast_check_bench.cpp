// fast-check <folder> <url> [rounds]: a check that finds nothing to do, of an installed release,
// with the check that trusts what it recorded (VEXA_FAST_CHECK) against the full check of a
// launcher without the setting, in the same rounds; and the full check the player asks for
// (--verify) with the setting, which also stamps every file for the record. Each check is one
// Synchronize in a fresh vexa_bench process ("fast-check-step"), with the product's services
// and thread choice; the time is that of the call, measured in the step (start-up, which is the
// same for every variant, is left out). The variants take turns in an order that rotates from
// round to round.
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/child_step.h"
#include "core/text.h"
#include "engine/folder_compare.h"
#include "engine/synchronize.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

// A check that finds nothing to do, trusting its record, against the full check.
constexpr double FastCheckShare = 0.02;

// fast-check-step <off|on|verify> <folder> <url>: one timed Synchronize that must find the folder
// holding the release.
int RunFastCheckStep(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: fast-check-step <off|on|verify> <folder> <url>");
  const std::string& how = arguments[0];
  if (how != "off" && how != "on" && how != "verify") throw std::invalid_argument("off, on or verify");
  SyncServices services = ProductSyncServices();
  services.fastCheck.enabled = how != "off";
  services.fastCheck.fullCheck = how == "verify";
  const std::wstring folder = ToWide(arguments[1]);
  const std::wstring url = ToWide(arguments[2]);
  const CancelFlag cancel{false};
  // When the compare phase reported first and last, and when the apply began.
  double firstChecked = 0, lastChecked = 0, applying = 0;
  const Stopwatch watch;
  const ProgressCallback phases = [&](const Progress& progress) {
    const double now = watch.Seconds();
    if (progress.status == CheckingStatus) {
      if (firstChecked == 0) firstChecked = now;
      lastChecked = now;
    } else if (progress.percent == 96) {
      applying = now;
    }
  };
  const UpdateResult result = SynchronizeWith(services, folder, url, cancel, phases, UpdateMode::GameOnly);
  const double seconds = watch.Seconds();
  if (result.updatedFiles != 0) throw std::runtime_error("the folder did not hold the release");
  if (how == "on") {
    std::fprintf(stderr, "  fast check: %.1f ms to the compare phase, %.1f ms in it, %.1f ms to the apply, %.1f ms applying\n",
                 firstChecked * 1e3, (lastChecked - firstChecked) * 1e3, (applying - lastChecked) * 1e3,
                 (seconds - applying) * 1e3);
  }
  PrintStepResult(watch);
  return 0;
}

struct CheckVariant {
  const char* name;
  const char* how;
  std::vector<double> seconds;
};

int RunFastCheckBench(std::span<const std::string> arguments) {
  if (arguments.size() < 2) throw std::invalid_argument("usage: fast-check <folder> <url> [rounds]");
  const fs::path folder(ToWide(arguments[0]));
  const uint32_t rounds = CountArgument(arguments, 2, 5);
  uint64_t bytes = 0;
  const std::vector<fs::path> files = ListReleaseFiles(folder, &bytes);
  std::printf("installed release: %zu files, %llu bytes, %u rounds\n", files.size(),
              static_cast<unsigned long long>(bytes), rounds);
  // Warms the page cache and writes the record that the fast checks trust.
  RunChildStep("fast-check-step", {"verify", arguments[0], arguments[1]});

  std::vector<CheckVariant> variants = {{"full check, setting off", "off", {}},
                                        {"fast check, nothing changed", "on", {}},
                                        {"full check asked for (--verify), setting on", "verify", {}}};
  std::vector<double> shares;
  for (uint32_t round = 0; round < rounds; ++round) {
    for (size_t turn = 0; turn < variants.size(); ++turn) {
      CheckVariant& variant = variants[(turn + round) % variants.size()];
      variant.seconds.push_back(RunChildStep("fast-check-step", {variant.how, arguments[0], arguments[1]}).seconds);
    }
    shares.push_back(variants[1].seconds.back() / variants[0].seconds.back());
    std::printf("round %u: full %.3f s, fast %.4f s (%.4f of the full check), --verify %.3f s\n", round + 1,
                variants[0].seconds.back(), variants[1].seconds.back(), shares.back(), variants[2].seconds.back());
    std::fflush(stdout);
  }
  for (const CheckVariant& variant : variants) {
    PrintFigure(std::string(variant.name) + " (median)", Median(variant.seconds), "s", 4);
    PrintFigure("  speed (median)", MegabytesPerSecond(bytes, Median(variant.seconds)), "MB/s");
  }
  const double share = Median(shares);
  PrintFigure("fast check against the full check (median of rounds, " + TargetText("<=", FastCheckShare) + ")",
              share, "", 4);
  PrintFigure("--verify against the full check of a launcher without the setting (median)",
              Median(variants[2].seconds) / Median(variants[0].seconds), "", 3);
  const bool reached = share <= FastCheckShare;
  PrintLine(reached ? "verdict: the fast check reaches its target" : "verdict: the fast check is ABOVE its target");
  return reached ? 0 : 1;
}

const Registration fastCheckRegistration{"fast-check", "<folder> <url> [rounds=5]",
                                         "a check that finds nothing to do, trusting its record (VEXA_FAST_CHECK), "
                                         "against the full check, and --verify",
                                         RunFastCheckBench};
const Registration fastCheckStepRegistration{"fast-check-step", "<off|on|verify> <folder> <url>",
                                             "one timed check (used by fast-check)", RunFastCheckStep};

}  // namespace
}  // namespace vexa::bench
