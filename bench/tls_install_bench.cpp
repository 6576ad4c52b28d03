// tls-install <plain-url> <tls-url> <folder> [rounds]: a full install of the same release from the same
// nginx over plain HTTP and over TLS, through Synchronize in this process (a command-line install
// takes only plain loopback URLs), into a fresh folder each time, alternating which goes first in
// each round.
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/text.h"
#include "engine/synchronize.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

struct Install {
  double seconds = 0;
  uint64_t bytes = 0;
};

Install InstallFresh(const fs::path& folder, const std::wstring& url) {
  fs::remove_all(folder);
  const CancelFlag cancel{false};
  const Stopwatch watch;
  const UpdateResult result = Synchronize(folder.wstring(), url, cancel, {}, UpdateMode::GameOnly);
  return Install{watch.Seconds(), result.downloadedBytes};
}

int Run(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: tls-install <plain-url> <tls-url> <folder> [rounds]");
  const std::wstring plainUrl = ToWide(arguments[0]);
  const std::wstring tlsUrl = ToWide(arguments[1]);
  const fs::path folder(ToWide(arguments[2]));
  const uint32_t rounds = CountArgument(arguments, 3, 3);

  const Install warm = InstallFresh(folder, plainUrl);  // page cache, Wine and the server warmed
  std::printf("release: %llu bytes, %u rounds\n", static_cast<unsigned long long>(warm.bytes), rounds);
  std::vector<double> plainRates, tlsRates, ratios;
  for (uint32_t round = 0; round < rounds; ++round) {
    Install plain, tls;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        plain = InstallFresh(folder, plainUrl);
      } else {
        tls = InstallFresh(folder, tlsUrl);
      }
    }
    if (plain.bytes != warm.bytes || tls.bytes != warm.bytes) throw std::runtime_error("an install fetched other bytes");
    plainRates.push_back(MegabytesPerSecond(plain.bytes, plain.seconds));
    tlsRates.push_back(MegabytesPerSecond(tls.bytes, tls.seconds));
    ratios.push_back(tls.seconds / plain.seconds);
    std::printf("round %u: plain HTTP %.2f s, TLS %.2f s\n", round + 1, plain.seconds, tls.seconds);
  }
  fs::remove_all(folder);
  PrintFigure("install over plain HTTP (median)", Median(plainRates), "MB/s");
  PrintFigure("install over TLS (median)", Median(tlsRates), "MB/s");
  PrintFigure("time ratio TLS / plain HTTP (median)", Median(ratios), "", 3);
  return 0;
}

const Registration registration{"tls-install", "<plain-url> <tls-url> <folder> [rounds]",
                                "a full install over TLS against the same over plain HTTP", Run};

}  // namespace
}  // namespace vexa::bench
