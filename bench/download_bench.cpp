// download <base-url> <release-path> <size> <sha256> <staged-file> [rounds=5]:
// PrepareFile (download into a staged copy, then verification) against a bare loop of the same
// platform calls: WinHTTP reads written to a file, a flush, then ReadFile+BCrypt over that file.
// Each measurement runs in its own child process ("download-step"), so that each variant's peak
// working set is its own; the two alternate in order from round to round.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_hash.h"
#include "bench/bench_util.h"
#include "bench/child_step.h"
#include "core/constants.h"
#include "core/release_list.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "transfer/download.h"
#include "transfer/release_files.h"
#include "net/http.h"


namespace vexa::bench {
namespace {

// Times one file's transfer by PrepareFile and by a plain WinHTTP loop, and compares the two as
// ratios taken round by round. The parent parses the arguments for the size and the staged path,
// then hands the first five on as text with the variant's name in front; the child parses them
// again into the same target. The child transfers and verifies inside one stopwatch and prints a
// single result line, which the parent reads back. The staged file is what both processes share:
// the parent deletes it before each turn, so neither variant finds the other's copy.
struct Target {
  std::wstring baseUrl;
  Entry entry;
  std::filesystem::path staged;
};

// Needs the first five arguments and ignores later ones, so Run can pass its list with the
// optional round count still in it. std::stoull throws when the size does not start with a number.
Target ParseTarget(std::span<const std::string> arguments) {
  if (arguments.size() < 5) {
    throw std::invalid_argument("usage: <base-url> <release-path> <size> <sha256> <staged-file>");
  }
  return Target{ToWide(arguments[0]), Entry{arguments[1], std::stoull(arguments[2]), arguments[3]},
                std::filesystem::path(ToWide(arguments[4]))};
}

// --- the bare loop -----------------------------------------------------------------------------

void Check(bool ok, const char* what) {
  // GetLastError holds the calling thread's latest error, so the checked call has to run on this
  // thread, with nothing in between that could change the value.
  if (!ok) throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

void BareDownload(const Target& target, std::span<std::byte> buffer) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A non-zero length with a null pointer asks WinHttpCrackUrl to point into the URL text instead
  // of copying it. The parts then have no terminating null of their own, so the lines below copy
  // them by length.
  parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
  Check(WinHttpCrackUrl(target.baseUrl.c_str(), 0, 0, &parts), "WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) + EscapeUrlPath(target.entry.path);

  // Destruction runs in reverse order of declaration: request, connection, then session.
  const InternetHandle session(WinHttpOpen(L"bare", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  Check(session.get() != nullptr, "WinHttpOpen");
  const InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  Check(connection.get() != nullptr, "WinHttpConnect");
  // The flags are 0, without WINHTTP_FLAG_SECURE, so this request goes out as plain HTTP.
  const InternetHandle request(
      WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, nullptr, nullptr, 0));
  Check(request.get() != nullptr, "WinHttpOpenRequest");
  Check(WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0) &&
            WinHttpReceiveResponse(request.get(), nullptr),
        "WinHttpSendRequest");

  // CREATE_ALWAYS truncates a file that is already there, so no old tail can stay behind a shorter
  // body.
  const UniqueHandle file(CreateFileW(target.staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  Check(file.valid(), "CreateFileW");
  DWORD read = 0;
  DWORD written = 0;
  // A read of 0 bytes marks the end of the body. A failed read ends the loop too; the short file
  // then shows up as a digest mismatch in RunStep.
  while (WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read > 0) {
    Check(WriteFile(file.get(), buffer.data(), read, &written, nullptr) && written == read, "WriteFile");
  }
  // Keeps the cost of getting the data to disk inside the measured time, rather than leaving it to
  // the system's write cache.
  Check(FlushFileBuffers(file.get()), "FlushFileBuffers");
}

// --- one measurement, in a child process -------------------------------------------------------

int RunStep(std::span<const std::string> arguments) {
  if (arguments.empty() || (arguments[0] != "engine" && arguments[0] != "bare")) {
    throw std::invalid_argument("usage: download-step engine|bare <base-url> <release-path> <size> <sha256> <staged>");
  }
  const Target target = ParseTarget(arguments.subspan(1));
  // Allocated before the stopwatch starts and used by either variant, so neither is charged for
  // it.
  std::vector<std::byte> buffer(ReadBufferSize);
  // Connection set-up, transfer and verification all fall inside this time, for both variants.
  const Stopwatch watch;
  if (arguments[0] == "engine") {
    const CancelFlag cancel{false};
    std::atomic<uint64_t> position{0};
    const Http http(target.baseUrl);
    PrepareFile(target.staged, target.entry, ReleaseFiles(http, ""),
                TransferContext{cancel, nullptr, buffer,
                                [&](uint64_t at, uint64_t) { position.store(at, std::memory_order_relaxed); }});
    // The last reported position must equal the size: for 1000 bytes, a last report of 900 fails
    // the step. An empty file passes even without a report, as the position starts at 0.
    if (position.load() != target.entry.size) throw std::runtime_error("progress did not reach the end");
  } else {
    BareDownload(target, buffer);
    // The digests are compared as text, so the argument must have the same letter case as
    // BareHashFile's result.
    if (BareHashFile(target.staged, buffer) != target.entry.sha256) throw std::runtime_error("digest mismatch");
  }
  // The engine's time is spent on this thread and in WinHTTP's; report the whole process.
  PrintStepResult(watch);
  return 0;
}

int Run(std::span<const std::string> arguments) {
  const Target target = ParseTarget(arguments);
  const uint32_t rounds = CountArgument(arguments, 5, 5);
  const uint64_t size = target.entry.size;
  std::printf("file: %s (%llu bytes) from %s, %u rounds, each step in its own process\n",
              target.entry.path.c_str(), static_cast<unsigned long long>(size), arguments[0].c_str(), rounds);

  std::vector<double> engineRates, bareRates, ratios, processorRatios;
  uint64_t enginePeak = 0, barePeak = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    StepResult engine, bare;
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs engine then bare, round 1 bare then engine, so neither variant always has the
      // advantage of going second.
      const bool engineTurn = (turn == 0) == (round % 2 == 0);
      std::filesystem::remove(target.staged);  // both start from an empty staging folder
      // Exactly five arguments are copied, which leaves out the round count; with the variant in
      // front they make the six that RunStep expects.
      std::vector<std::string> step(arguments.begin(), arguments.begin() + 5);
      step.insert(step.begin(), engineTurn ? "engine" : "bare");
      (engineTurn ? engine : bare) = RunChildStep("download-step", step);
    }
    engineRates.push_back(MegabytesPerSecond(size, engine.seconds));
    bareRates.push_back(MegabytesPerSecond(size, bare.seconds));
    // Bare over engine, so above 1 means PrepareFile was faster: 2.0 s against 1.6 s gives 1.25.
    ratios.push_back(bare.seconds / engine.seconds);
    processorRatios.push_back(bare.processor / engine.processor);
    // Peaks keep the largest value of all rounds, while times and ratios are reduced to medians.
    enginePeak = std::max(enginePeak, engine.peak);
    barePeak = std::max(barePeak, bare.peak);
    std::printf("round %u: PrepareFile %.2f s (%.1f MB/s), bare loop %.2f s (%.1f MB/s), ratio %.3f; "
                "processor %.2f s vs %.2f s\n",
                round + 1, engine.seconds, engineRates.back(), bare.seconds, bareRates.back(), ratios.back(),
                engine.processor, bare.processor);
    std::fflush(stdout);
  }
  std::filesystem::remove(target.staged);
  PrintFigure("PrepareFile median", Median(engineRates), "MB/s");
  PrintFigure("bare WinHTTP+WriteFile, then ReadFile+BCrypt median", Median(bareRates), "MB/s");
  PrintFigure("median ratio PrepareFile/bare (speed, wall time)", Median(ratios), "", 3);
  PrintFigure("median ratio PrepareFile/bare (processor time)", Median(processorRatios), "", 3);
  PrintFigure("peak working set, PrepareFile", static_cast<double>(enginePeak) / 1e6, "MB");
  PrintFigure("peak working set, bare loop", static_cast<double>(barePeak) / 1e6, "MB");
  return 0;
}

const Registration registration{
    "download", "<base-url> <release-path> <size> <sha256> <staged-file> [rounds=5]",
    "one file by HTTP: PrepareFile (download + SHA-256 check) against bare WinHTTP/BCrypt loops, alternating", Run};
// The name must match the one Run passes to RunChildStep, because the child finds its step by that
// name.
const Registration stepRegistration{"download-step", "engine|bare <base-url> <release-path> <size> <sha256> <staged>",
                                    "one timed run of a download variant (used by download)", RunStep};

}  // namespace
}  // namespace vexa::bench
