// validate [entries=10000] [rounds=5]: parses and validates a release list whose entries have
// 240-byte paths, the largest list the rules allow.
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "core/hashing.h"
#include "core/path_rules.h"
#include "core/release_list.h"

namespace vexa::bench {
namespace {

// Every generated path is filled up to this length, so the list's text grows almost in step with
// the entry count.
constexpr size_t PathBytes = 240;

// "content/groupNN/setN/file-<i>-xxx...x.vpk", exactly PathBytes long.
std::string LongPath(size_t index) {
  // Group and set repeat every 700 entries, so it is the index in the file name that keeps each
  // path distinct.
  std::string path = "content/group" + std::to_string(index % 100) + "/set" + std::to_string(index % 7) + "/file-" +
                     std::to_string(index) + "-";
  // The 4 is for ".vpk". For index 0 the prefix is 27 bytes, so 209 fillers bring the path to 240.
  path.append(PathBytes - path.size() - 4, 'x');
  return path + ".vpk";
}

std::string ReleaseText(size_t entries) {
  nlohmann::json files = nlohmann::json::array();
  for (std::string_view required : RequiredGameFiles) {
    files.push_back({{"path", std::string(required)}, {"size", 1u}, {"sha256", std::string(64, 'a')}});
  }
  // Required files count toward the total. If fewer entries are asked for than there are required
  // files, nothing is added and the list stays longer than asked.
  for (size_t i = files.size(); i < entries; ++i) {
    files.push_back({{"path", LongPath(i)}, {"size", uint64_t{1} << 20}, {"sha256", std::string(64, 'b')}});
  }
  const nlohmann::json document = {{"schema", 2}, {"product", "vexa"}, {"version", "1.0.0"}, {"files", files}};
  return document.dump();
}

int Run(std::span<const std::string> arguments) {
  const uint32_t entries = CountArgument(arguments, 0, 10000);
  const uint32_t rounds = CountArgument(arguments, 1, 5);
  // Built once, outside the timed steps, so every round parses the same text.
  const std::string text = ReleaseText(entries);
  std::printf("release list: %u entries, %zu bytes, %u rounds\n", entries, text.size(), rounds);

  std::vector<double> parse, validate, digest;
  for (uint32_t round = 0; round < rounds; ++round) {
    Stopwatch watch;
    const nlohmann::json document = ParseReleaseText(text);
    parse.push_back(watch.Seconds() * 1000);

    // A fresh stopwatch for each step keeps the previous step's time out of this figure.
    watch = Stopwatch();
    const Release release = ValidateRelease(document);
    validate.push_back(watch.Seconds() * 1000);
    // A timing counts only if the validated release holds as many entries as were asked for.
    if (release.entries.size() != entries) throw std::runtime_error("entries lost in validation");

    watch = Stopwatch();
    Sha256 hash;
    const std::string list = FileListText(document);
    hash.Update(list.data(), list.size());
    FinishHexDigest(hash);
    digest.push_back(watch.Seconds() * 1000);
  }
  PrintFigure("ParseReleaseText median", Median(parse), "ms", 2);
  PrintFigure("ValidateRelease median", Median(validate), "ms", 2);
  PrintFigure("FileListText + SHA-256 median", Median(digest), "ms", 2);
  PrintFigure("peak working set", static_cast<double>(PeakWorkingSetBytes()) / 1e6, "MB");
  return 0;
}

// Constructing this namespace-scope object hands over Run, which nothing else in this namespace
// calls.
const Registration registration{"validate", "[entries=10000] [rounds=5]",
                                "parse and ValidateRelease of a release list with 240-byte paths", Run};

}  // namespace
}  // namespace vexa::bench
