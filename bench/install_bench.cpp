// sync-install <launcher.exe> <url> <folder> [rounds=3]: a full install of a release into an empty
// folder through `VEXA-Launcher.exe --sync` against a bare install of the same files with the same
// platform calls ("install-step"): the release list fetched, files of 64 MiB or more as four
// ranges on four threads one after the other, the rest on four threads, every file hashed and
// flushed in a staging folder, then moved into place with write-through moves and the staging
// folder removed. Both run in a fresh process, timed by this one, in alternating order.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bare_transfer.h"
#include "bench/bench_util.h"
#include "bench/child_step.h"
#include "core/release_list.h"
#include "core/text.h"
#include "transfer/scheduler.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

constexpr double TimeLimit = 1.1;  // the launcher's time against the bare install's

void BareInstall(const std::wstring& baseUrl, const fs::path& folder) {
  const BareConnection connection(baseUrl);
  const nlohmann::json list = nlohmann::json::parse(BareBodyText(connection.Get("manifest.json", L"")));
  std::vector<Entry> all, large, small;
  for (const nlohmann::json& file : list.at("files")) {
    all.push_back(Entry{file.at("path").get<std::string>(), file.at("size").get<uint64_t>(),
                        file.at("sha256").get<std::string>()});
    (all.back().size >= ParallelThreshold ? large : small).push_back(all.back());
  }
  const fs::path staging = folder / L".bare-staging";
  fs::create_directories(staging);
  for (const Entry& entry : large) {
    const fs::path staged = staging / ToWide(entry.path);
    fs::create_directories(staged.parent_path());
    BareParallel(connection, entry, staged);
  }
  BareManyFiles(connection, small, staging);
  for (const Entry& entry : all) {
    const fs::path name = ToWide(entry.path);
    const fs::path target = folder / name;
    fs::create_directories(target.parent_path());
    Check(MoveFileExW((staging / name).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
          "MoveFileExW");
  }
  fs::remove_all(staging);
}

// install-step <url> <folder>: the bare install.
int RunInstallStep(std::span<const std::string> arguments) {
  if (arguments.size() < 2) throw std::invalid_argument("usage: install-step <url> <folder>");
  const Stopwatch watch;
  BareInstall(ToWide(arguments[0]), fs::path(ToWide(arguments[1])));
  PrintStepResult(watch);
  return 0;
}

int Run(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: sync-install <launcher.exe> <url> <folder> [rounds]");
  const fs::path launcher(ToWide(arguments[0]));
  const std::wstring url = ToWide(arguments[1]);
  const fs::path folder(ToWide(arguments[2]));
  const uint32_t rounds = CountArgument(arguments, 3, 3);
  std::printf("sync-install: %s into %s, %u rounds, each install in its own process into an empty folder\n",
              arguments[1].c_str(), arguments[2].c_str(), rounds);
  std::vector<double> launcherSeconds, bareSeconds, ratios;
  uint64_t bytes = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    double launcherTime = 0, bareTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      fs::remove_all(folder);
      if ((turn == 0) == (round % 2 == 0)) {
        launcherTime = RunLauncherSync(launcher, folder.wstring(), url).seconds;
        ListReleaseFiles(folder, &bytes);
      } else {
        const Stopwatch watch;
        RunChildStep("install-step", {arguments[1], arguments[2]});
        bareTime = watch.Seconds();
      }
    }
    launcherSeconds.push_back(launcherTime);
    bareSeconds.push_back(bareTime);
    ratios.push_back(launcherTime / bareTime);
    std::printf("round %u: launcher %.2f s, bare install %.2f s, ratio %.3f\n", round + 1, launcherTime, bareTime,
                ratios.back());
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  std::printf("release installed: %llu bytes\n", static_cast<unsigned long long>(bytes));
  PrintFigure("launcher --sync install (median)", Median(launcherSeconds), "s", 2);
  PrintFigure("bare install (median)", Median(bareSeconds), "s", 2);
  PrintFigure("launcher --sync install rate (median)", MegabytesPerSecond(bytes, Median(launcherSeconds)), "MB/s");
  PrintFigure("bare install rate (median)", MegabytesPerSecond(bytes, Median(bareSeconds)), "MB/s");
  const double ratio = Median(ratios);
  PrintFigure("time ratio launcher / bare (median of rounds, " + TargetText("<=", TimeLimit) + ")", ratio, "", 3);
  return ratio <= TimeLimit ? 0 : 1;
}

const Registration registration{"sync-install", "<launcher.exe> <url> <folder> [rounds=3]",
                                "a full install through --sync against a bare install with the same platform calls",
                                Run};
const Registration stepRegistration{"install-step", "<url> <folder>", "one timed bare install (used by sync-install)",
                                    RunInstallStep};

}  // namespace
}  // namespace vexa::bench
