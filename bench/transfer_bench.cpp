// Transfers against bare loops of the same platform calls, each measurement in its own process
// so that its peak working set is its own; the variants alternate in order from round to round.
//
// parallel <base-url> <release-path> <size> <sha256> <staging-folder> [rounds=5]
//   PrepareParallel (four ranges, resume record, verification) against four bare WinHTTP range
//   threads writing one file, then a bare ReadFile+BCrypt loop.
// many-files <base-url> <list-file> <staging-folder> [rounds=5]
//   PrepareFiles over every file of the list (lines "path size sha256") against four bare
//   WinHTTP threads that download, hash and flush each file.
// many-files-memory <base-url> <list-file> <staging-folder> [rounds=3]
//   The peak working set of PrepareFiles for a hundredth, a tenth and all of the list's files.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_transfer.h"
#include "bench/bench_util.h"
#include "bench/child_step.h"
#include "core/constants.h"
#include "core/progress_scale.h"
#include "core/release_list.h"
#include "core/state_paths.h"
#include "core/text.h"
#include "transfer/file_update.h"
#include "transfer/parallel_download.h"
#include "transfer/release_files.h"
#include "transfer/scheduler.h"
#include "net/http.h"

namespace vexa::bench {
namespace {

namespace fs = std::filesystem;

// What PrepareFiles adds to the working set may grow by this many MB from a hundredth of the
// list's files to all of them.
constexpr double GrowthLimit = 1.0;

// --- the engine --------------------------------------------------------------------------------

void EngineParallel(const std::wstring& baseUrl, const Entry& entry, const fs::path& staging) {
  const Http http(baseUrl);
  const CancelFlag cancel{false};
  std::vector<std::byte> buffer(ReadBufferSize);
  std::atomic<uint64_t> done{0};
  const fs::path staged = staging / ToWide(entry.path);
  // A false result ends the step with an error, so a transfer without ranges is never timed as a
  // parallel one.
  if (!PrepareParallel(staged, ResumeFolderOf(staging) / ToWide(entry.path), entry, ReleaseFiles(http, ""),
                       TransferContext{cancel, nullptr, buffer, [&](uint64_t position, uint64_t) {
                                         done.store(position, std::memory_order_relaxed);
                                       }})) {
    throw std::runtime_error("the server ignored the ranges");
  }
  // Guards the progress reports as well as the transfer: the last position given to the callback
  // has to be the full size.
  if (done.load() != entry.size) throw std::runtime_error("progress did not reach the end");
}

void EngineManyFiles(const std::wstring& baseUrl, const std::vector<Entry>& entries, const fs::path& staging,
                     uint64_t& inputs) {
  const Http http(baseUrl);
  const CancelFlag cancel{false};
  std::vector<FileUpdate> updates;
  // Reserving once avoids regrowing the list, whose discarded blocks could otherwise show in the
  // working set read below.
  updates.reserve(entries.size());
  for (const Entry& entry : entries) {
    const fs::path name = ToWide(entry.path);
    // Each update points into the caller's entries, so that vector must stay alive and unchanged
    // until PrepareFiles returns.
    updates.push_back({&entry, staging / L"installed" / name, staging / name});
  }
  Progress record;
  // Read after the connection object and the update list exist and directly before the call, so
  // that peak less this value is what PrepareFiles itself adds. Moving it up would charge the list
  // to PrepareFiles.
  inputs = WorkingSetBytes();
  PrepareFiles(updates, ResumeFolderOf(staging), ReleaseFiles(http, ""), cancel, record, {});
  // Reaching the end of the downloading band is the sign that the progress of all files was
  // counted.
  if (record.percent != DownloadingBand.to) throw std::runtime_error("progress did not reach 95 %");
}

// --- measurement in a child process ------------------------------------------------------------

std::vector<Entry> ReadList(const std::string& listFile, size_t count) {
  // Goes through ToWide so that the path is opened as wide text, like the other paths here.
  std::ifstream in(fs::path(ToWide(listFile)), std::ios::binary);
  std::vector<Entry> entries;
  // One object is refilled for each line. The fields are split at white space, so a listed path
  // cannot contain a space, and reading stops at the first entry that does not parse.
  Entry entry;
  while (entries.size() < count && in >> entry.path >> entry.size >> entry.sha256) entries.push_back(entry);
  // Also covers a list that could not be opened, as the stream then yields no entry, and a count
  // of 0.
  if (entries.empty()) throw std::runtime_error("no files listed in " + listFile);
  return entries;
}


// parallel-step engine|bare <base-url> <release-path> <size> <sha256> <staging-folder>
int RunParallelStep(std::span<const std::string> arguments) {
  if (arguments.size() < 6) throw std::invalid_argument("usage: engine|bare <base-url> <path> <size> <sha256> <staging>");
  const std::wstring baseUrl = ToWide(arguments[1]);
  const Entry entry{arguments[2], std::stoull(arguments[3]), arguments[4]};
  const fs::path staging = ToWide(arguments[5]);
  // Starts before either variant creates its connection, so both pay for that set-up.
  const Stopwatch watch;
  if (arguments[0] == "engine") {
    EngineParallel(baseUrl, entry, staging);
  } else {
    // The temporary connection lives until the end of this statement, and so outlasts the whole
    // transfer.
    BareParallel(BareConnection(baseUrl), entry, staging / ToWide(entry.path));
  }
  PrintStepResult(watch);
  return 0;
}

// many-files-step engine|bare <base-url> <list-file> <count> <staging-folder>
int RunManyFilesStep(std::span<const std::string> arguments) {
  if (arguments.size() < 5) throw std::invalid_argument("usage: engine|bare <base-url> <list-file> <count> <staging>");
  const std::wstring baseUrl = ToWide(arguments[1]);
  const std::vector<Entry> entries = ReadList(arguments[2], std::stoull(arguments[3]));
  // Taken before the variants part ways, so it covers the process and the entries but no
  // connection or update list.
  const uint64_t listed = WorkingSetBytes();
  const fs::path staging = ToWide(arguments[4]);
  const Stopwatch watch;
  uint64_t inputs = 0;
  if (arguments[0] == "engine") {
    EngineManyFiles(baseUrl, entries, staging, inputs);
  } else {
    const BareConnection connection(baseUrl);
    // Same point as in EngineManyFiles: everything the call needs exists, and the call has not
    // begun.
    inputs = WorkingSetBytes();
    BareManyFiles(connection, entries, staging);
  }
  PrintStepResult(watch, listed, inputs);
  return 0;
}

// The results of alternating engine and bare steps over several rounds.
struct Comparison {
  // Parallel lists with one value per round, in the same order; Add is what keeps them in step.
  std::vector<double> engineSeconds, bareSeconds, ratios, processorRatios;
  uint64_t enginePeak = 0, barePeak = 0;

  void Add(const StepResult& engine, const StepResult& bare) {
    engineSeconds.push_back(engine.seconds);
    bareSeconds.push_back(bare.seconds);
    // Above 1 means the engine was faster; the next line reads the same way for processor time,
    // where above 1 means the engine used less.
    ratios.push_back(bare.seconds / engine.seconds);
    processorRatios.push_back(bare.processor / engine.processor);
    // The largest peak of any round is kept, not a median.
    enginePeak = std::max(enginePeak, engine.peak);
    barePeak = std::max(barePeak, bare.peak);
  }

  void Print(const char* engineName, uint64_t bytes) const {
    PrintFigure(std::string(engineName) + " median time", Median(engineSeconds), "s", 3);
    PrintFigure("bare loop median time", Median(bareSeconds), "s", 3);
    PrintFigure(std::string(engineName) + " median rate", MegabytesPerSecond(bytes, Median(engineSeconds)), "MB/s");
    PrintFigure("bare loop median rate", MegabytesPerSecond(bytes, Median(bareSeconds)), "MB/s");
    // The median of the rounds' ratios, not the quotient of the median times. With engine times 2,
    // 4, 10 and bare times 2, 5, 5 the ratios are 1, 1.25 and 0.5, so this prints 1, while the
    // medians would give 5 / 4 = 1.25. Pairing within a round cancels load that both steps shared.
    PrintFigure(std::string("median ratio ") + engineName + "/bare (speed, wall time)", Median(ratios), "", 3);
    PrintFigure(std::string("median ratio ") + engineName + "/bare (processor time)", Median(processorRatios), "", 3);
    PrintFigure(std::string("peak working set, ") + engineName, static_cast<double>(enginePeak) / 1e6, "MB");
    PrintFigure("peak working set, bare loop", static_cast<double>(barePeak) / 1e6, "MB");
  }
};

// Alternates the engine and bare steps; clean() runs before each step so both start empty.
Comparison Alternate(uint32_t rounds, const std::string& step, const std::vector<std::string>& arguments,
                     const std::function<void()>& clean, uint64_t bytes) {
  Comparison comparison;
  for (uint32_t round = 0; round < rounds; ++round) {
    StepResult engine, bare;
    for (int turn = 0; turn < 2; ++turn) {
      // Even rounds start with the engine, odd rounds with the bare loop.
      const bool engineTurn = (turn == 0) == (round % 2 == 0);
      clean();
      // A fresh copy each turn, because the variant's name is inserted at the front and would
      // otherwise pile up.
      std::vector<std::string> stepArguments = arguments;
      stepArguments.insert(stepArguments.begin(), engineTurn ? "engine" : "bare");
      (engineTurn ? engine : bare) = RunChildStep(step, stepArguments);
    }
    // Reached only when both steps succeeded: a failing child raises out of the loop, so no
    // half-measured round is added.
    comparison.Add(engine, bare);
    std::printf("round %u: engine %.2f s (%.1f MB/s, peak %.1f MB), bare %.2f s (%.1f MB/s, peak %.1f MB), "
                "ratio %.3f\n",
                round + 1, engine.seconds, MegabytesPerSecond(bytes, engine.seconds), engine.peak / 1e6,
                bare.seconds, MegabytesPerSecond(bytes, bare.seconds), bare.peak / 1e6, comparison.ratios.back());
    std::fflush(stdout);
  }
  clean();
  return comparison;
}

// Deletes everything below the folder, which comes straight from the command line, so it must be
// one used for nothing else. A folder that does not exist yet is simply created.
void EmptyFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

int RunParallel(std::span<const std::string> arguments) {
  if (arguments.size() < 5) throw std::invalid_argument("usage: <base-url> <release-path> <size> <sha256> <staging>");
  const uint32_t rounds = CountArgument(arguments, 5, 5);
  // The parent needs the size only for the rates; the child parses it again from the text passed
  // on.
  const uint64_t size = std::stoull(arguments[2]);
  const fs::path staging = ToWide(arguments[4]);
  std::printf("parallel: %s (%llu bytes) from %s, %u rounds, each step in its own process\n", arguments[1].c_str(),
              static_cast<unsigned long long>(size), arguments[0].c_str(), rounds);
  // The first five arguments go on unchanged, without the round count; Alternate puts the variant
  // in front, which makes the six that RunParallelStep requires.
  const Comparison comparison = Alternate(rounds, "parallel-step", {arguments.begin(), arguments.begin() + 5},
                                          [&] { EmptyFolder(staging); }, size);
  comparison.Print("PrepareParallel", size);
  return 0;
}

int RunManyFiles(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: <base-url> <list-file> <staging>");
  const uint32_t rounds = CountArgument(arguments, 3, 5);
  // SIZE_MAX sets no limit, so the whole list is read.
  const std::vector<Entry> entries = ReadList(arguments[1], SIZE_MAX);
  uint64_t bytes = 0;
  for (const Entry& entry : entries) bytes += entry.size;
  const fs::path staging = ToWide(arguments[2]);
  std::printf("many-files: %zu files, %llu bytes from %s, %u rounds, each step in its own process\n", entries.size(),
              static_cast<unsigned long long>(bytes), arguments[0].c_str(), rounds);
  // Sent to the children, which read the list themselves and take this many entries from its
  // start.
  const std::string count = std::to_string(entries.size());
  const Comparison comparison = Alternate(rounds, "many-files-step", {arguments[0], arguments[1], count, arguments[2]},
                                          [&] { EmptyFolder(staging); }, bytes);
  comparison.Print("PrepareFiles", bytes);
  // For 2000 files and a median of 4 s this prints 500.
  std::printf("files per second, PrepareFiles median: %.0f\n",
              static_cast<double>(entries.size()) / Median(comparison.engineSeconds));

  return 0;
}

// Peak working sets of PrepareFiles for a hundredth, a tenth and all of the list's files, each in a
// fresh process, with the bare loop's for context. Before the call the step holds the release's
// entries (read from the list) and builds the update list; what the call adds is the peak less
// the working set just before it.
int RunManyFilesMemory(std::span<const std::string> arguments) {
  if (arguments.size() < 3) throw std::invalid_argument("usage: <base-url> <list-file> <staging>");
  const uint32_t rounds = CountArgument(arguments, 3, 3);
  const size_t listed = ReadList(arguments[1], SIZE_MAX).size();
  const fs::path staging = ToWide(arguments[2]);
  // Ascending, since the growth figures below subtract the first count from the last. Integer
  // division rounds down and the floor of 1 keeps a short list usable: 2500 files give 25, 250 and
  // 2500, and 50 files give 1, 5 and 50.
  const std::vector<size_t> counts = {std::max<size_t>(1, listed / 100), std::max<size_t>(1, listed / 10), listed};
  std::printf("many-files-memory: %zu, %zu and %zu files from %s, %u rounds, each step in its own process\n",
              counts[0], counts[1], counts[2], arguments[0].c_str(), rounds);
  // One record per file count, at the same index as in counts; each list gains one value per
  // round.
  struct Figures {
    std::vector<double> peak, entries, updateList, added, barePeak, bareAdded;
  };
  const auto megabytes = [](uint64_t bytes) { return static_cast<double>(bytes) / 1e6; };
  std::vector<Figures> figures(counts.size());
  for (uint32_t round = 0; round < rounds; ++round) {
    // Every round goes through all counts, so a slow change in the machine's state spreads over
    // them instead of falling on one.
    for (size_t c = 0; c < counts.size(); ++c) {
      const std::string count = std::to_string(counts[c]);
      StepResult engine, bare;
      for (int turn = 0; turn < 2; ++turn) {
        const bool engineTurn = (turn == 0) == (round % 2 == 0);
        EmptyFolder(staging);
        (engineTurn ? engine : bare) = RunChildStep(
            "many-files-step", {engineTurn ? "engine" : "bare", arguments[0], arguments[1], count, arguments[2]});
      }
      Figures& f = figures[c];
      f.peak.push_back(megabytes(engine.peak));
      f.entries.push_back(megabytes(engine.listed));
      // Converted to floating point before subtracting, because a working set can shrink between
      // two readings. 9.8 MB after 10.0 MB gives -0.2, where unsigned byte counts would wrap to a
      // huge number.
      f.updateList.push_back(megabytes(engine.inputs) - megabytes(engine.listed));
      // With a peak of 14.0 MB and 11.5 MB just before the call, the call added 2.5 MB.
      f.added.push_back(megabytes(engine.peak) - megabytes(engine.inputs));
      f.barePeak.push_back(megabytes(bare.peak));
      // Uses the bare step's own reading before its call, so the two variants' additions are
      // measured alike.
      f.bareAdded.push_back(megabytes(bare.peak) - megabytes(bare.inputs));
      std::printf("round %u, %s files: PrepareFiles peak %.1f MB (entries read %.1f MB, then the connection and "
                  "update list %.1f MB, then the call %.1f MB; %.2f s), bare loop peak %.1f MB (the loop %.1f MB; "
                  "%.2f s)\n",
                  round + 1, count.c_str(), f.peak.back(), f.entries.back(), f.updateList.back(), f.added.back(),
                  engine.seconds, f.barePeak.back(), f.bareAdded.back(), bare.seconds);
      std::fflush(stdout);
    }
  }
  EmptyFolder(staging);
  for (size_t c = 0; c < counts.size(); ++c) {
    const Figures& f = figures[c];
    PrintLine(std::to_string(counts[c]) + " files (medians):");
    PrintFigure("  peak working set, PrepareFiles step", Median(f.peak), "MB");
    PrintFigure("  working set with the release's entries read", Median(f.entries), "MB");
    PrintFigure("  then the connection and the update list", Median(f.updateList), "MB");
    PrintFigure("  then added during PrepareFiles", Median(f.added), "MB");
    PrintFigure("  peak working set, bare loop step", Median(f.barePeak), "MB");
    PrintFigure("  added during the bare loop", Median(f.bareAdded), "MB");
  }
  // The member pointer selects one series; the result is its median for all files less its median
  // for the smallest count. Medians of 3.4 MB and 2.9 MB give a growth of 0.5 MB.
  const auto growth = [&](std::vector<double> Figures::*figure) {
    return Median(figures.back().*figure) - Median(figures.front().*figure);
  };
  const std::string span = ", " + std::to_string(counts.back()) + " against " + std::to_string(counts.front()) + " files";
  PrintFigure("growth of the peak working set" + span, growth(&Figures::peak), "MB", 2);
  PrintFigure("growth of the entries read" + span, growth(&Figures::entries), "MB", 2);
  PrintFigure("growth of the update list" + span, growth(&Figures::updateList), "MB", 2);
  PrintFigure("growth of what PrepareFiles adds" + span + " (" + TargetText("<=", GrowthLimit) + ")",
              growth(&Figures::added), "MB", 2);
  PrintFigure("growth of what the bare loop adds" + span, growth(&Figures::bareAdded), "MB", 2);
  // Only the memory added during PrepareFiles decides the exit code. The other growth figures are
  // printed for context, since the entries and the update list hold one item per file.
  return growth(&Figures::added) <= GrowthLimit ? 0 : 1;
}

const Registration parallelRegistration{
    "parallel", "<base-url> <release-path> <size> <sha256> <staging-folder> [rounds=5]",
    "one large file: PrepareParallel against four bare WinHTTP range threads and a bare hash loop", RunParallel};
// Step names have to match the text given to RunChildStep, here the one RunParallel passes through
// Alternate.
const Registration parallelStepRegistration{
    "parallel-step", "engine|bare <base-url> <release-path> <size> <sha256> <staging-folder>",
    "one timed run of a parallel variant (used by parallel)", RunParallelStep};
const Registration manyFilesRegistration{
    "many-files", "<base-url> <list-file> <staging-folder> [rounds=5]",
    "many small files: PrepareFiles against four bare WinHTTP threads with hashing", RunManyFiles};
const Registration manyFilesMemoryRegistration{
    "many-files-memory", "<base-url> <list-file> <staging-folder> [rounds=3]",
    "peak working set of PrepareFiles for a hundredth, a tenth and all of the files of a list", RunManyFilesMemory};
// RunManyFilesMemory starts this step too, so its argument order and the two working-set readings
// serve both benchmarks.
const Registration manyFilesStepRegistration{
    "many-files-step", "engine|bare <base-url> <list-file> <count> <staging-folder>",
    "one timed run of a many-files variant (used by many-files)", RunManyFilesStep};

}  // namespace
}  // namespace vexa::bench
