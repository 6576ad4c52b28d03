// vexa_bench <benchmark> [arguments]: runs one registered benchmark and prints its figures.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

// Looks up a benchmark by the name in the first argument, passes it the remaining ones and returns
// its result as the exit code. A missing or unknown name prints the list of benchmarks and gives
// 2.
int Usage() {
  std::fprintf(stderr, "usage: vexa_bench <benchmark> [arguments]\n");
  for (const vexa::bench::Benchmark& benchmark : vexa::bench::Benchmarks()) {
    // The texts are printed by explicit length, so they need no terminating null.
    std::fprintf(stderr, "  %.*s %.*s\n      %.*s\n", static_cast<int>(benchmark.name.size()), benchmark.name.data(),
                 static_cast<int>(benchmark.usage.size()), benchmark.usage.data(),
                 static_cast<int>(benchmark.summary.size()), benchmark.summary.data());
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string name = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const vexa::bench::Benchmark& benchmark : vexa::bench::Benchmarks()) {
    if (benchmark.name != name) continue;
    try {
      return benchmark.run(arguments);
    } catch (const std::exception& error) {
      // Errors inside a benchmark, including its own argument checks, end here with exit code 1.
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
      return 1;
    }
  }
  std::fprintf(stderr, "unknown benchmark: %s\n", name.c_str());
  return Usage();
}
