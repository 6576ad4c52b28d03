// Every fault a flaky server or network causes, against a chunked update: the index and the
// ranges are part of their file's transfer, so with resilient transfers a transient fault is
// ridden out without falling back to the whole file, and without them the run ends with the same
// message a whole-file download ends with. Permanent faults end the run in both builds; a missing
// index (404, 410) sends the file the whole-file way; a copy that fails its SHA-256 is fetched once
// more from scratch, whole. The same holds for the ranges and the index of a packed object, whose
// absence sends the file to its raw bytes.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/chunk_index.h"
#include "core/errors.h"
#include "engine/synchronize.h"
#include "net/http.h"
#include "transfer/resilience.h"
#include "tests/engine/chunked_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChunkIndexOf;
using test::MiB;
using test::Pak;

constexpr TransferResilience QuickChunkedRetries{{8, 1ms, 20ms, 60000ms, 60000ms}, {}};

// What SyncError says of a run that went through.
constexpr char Fine[] = "(no error)";
constexpr char Interrupted[] = "The download was interrupted. Retry to continue.";
constexpr char Busy503[] = "The game download server returned HTTP 503 for content/world.vpk.";
constexpr char Busy429[] = "The game download server returned HTTP 429 for content/world.vpk.";
constexpr char Busy408[] = "The game download server returned HTTP 408 for content/world.vpk.";
constexpr char Error500[] = "The game download server returned HTTP 500 for content/world.vpk.";
constexpr char Forbidden403[] = "The game download server returned HTTP 403 for content/world.vpk.";
constexpr char NotFound404[] = "The game download server returned HTTP 404 for content/world.vpk.";
constexpr char Encoded[] =
    "The download server sent content/world.vpk with Content-Encoding \"gzip\", which the launcher cannot use.";
constexpr char TimedOut[] = "The download was interrupted (Windows error 12002).";
constexpr char DigestFailed[] = "content/world.vpk failed SHA-256 verification. Try the update again.";

// Where a fault strikes: the chunk index, the ranges of the file, or (for a release that packs the
// file) the ranges of its packed object and its packed index.
enum class Target { Index, Ranges, PackedRanges, PackedIndex };

struct ChunkedFault {
  const char* name;
  Target target;
  test::Behavior behavior;
  const char* withoutRetries;  // the message of a launcher without resilient transfers; Fine: byte for byte
  const char* withRetries;     // the same with them
  bool wholeFile = false;      // the file ends up fetched whole (without a range to its end), as it should
};

void PrintTo(const ChunkedFault& fault, std::ostream* out) { *out << fault.name; }

const ChunkedFault ChunkedFaults[] = {
    {"IndexBusyWithRetryAfter", Target::Index, {.status = 503, .retryAfter = "0", .times = 2}, Busy503, Fine},
    {"IndexTooManyRequests", Target::Index, {.status = 429, .times = 1}, Busy429, Fine},
    {"IndexRequestTimeout", Target::Index, {.status = 408, .times = 1}, Busy408, Fine},
    {"IndexCutShort", Target::Index, {.cutBy = 40, .times = 1}, Interrupted, Fine},
    {"IndexServerErrorEveryTime", Target::Index, {.status = 500}, Error500, Error500},
    {"IndexForbidden", Target::Index, {.status = 403}, Forbidden403, Forbidden403},
    {"IndexEncoded", Target::Index, {.contentEncoding = "gzip"}, Encoded, Encoded},
    {"IndexNotFound", Target::Index, {.status = 404}, Fine, Fine, true},
    {"IndexGone", Target::Index, {.status = 410}, Fine, Fine, true},
    {"RangeBusyWithRetryAfter", Target::Ranges, {.status = 503, .retryAfter = "0", .times = 1}, Busy503,
     Fine},
    {"RangeTooManyRequests", Target::Ranges, {.status = 429, .times = 1}, Busy429, Fine},
    {"RangeRequestTimeout", Target::Ranges, {.status = 408, .times = 1}, Busy408, Fine},
    {"RangeCutShort", Target::Ranges, {.cutBy = 20000, .times = 1}, Interrupted, Fine},
    {"RangeTrickle", Target::Ranges, {.bytesPerSecond = 200, .times = 1}, TimedOut, Fine},
    {"RangeServerErrorEveryTime", Target::Ranges, {.status = 500}, Error500, Error500},
    {"RangeNotFound", Target::Ranges, {.status = 404}, NotFound404, NotFound404},
    {"RangeEncoded", Target::Ranges, {.contentEncoding = "gzip"}, Encoded, Encoded},
    // From a packed object: the same kinds; one the server does not have sends the file to its raw
    // bytes, as ranges still.
    {"PackedRangeBusy", Target::PackedRanges, {.status = 503, .retryAfter = "0", .times = 1}, Busy503, Fine},
    {"PackedRangeCutShort", Target::PackedRanges, {.cutBy = 20000, .times = 1}, Interrupted, Fine},
    {"PackedRangeEncoded", Target::PackedRanges, {.contentEncoding = "gzip"}, Encoded, Encoded},
    {"PackedObjectNotFound", Target::PackedRanges, {.status = 404}, Fine, Fine},
    {"PackedIndexBusy", Target::PackedIndex, {.status = 503, .times = 1}, Busy503, Fine},
    {"PackedIndexGone", Target::PackedIndex, {.status = 410}, Fine, Fine},
};

class ChunkedFaultTest : public test::ChunkedUpdateTest,
                         public ::testing::WithParamInterface<std::tuple<ChunkedFault, bool>> {
 protected:
  ChunkedFaultTest() {
    // A body below 1 KiB/s for 300 ms ends as a time-out, as the product's floor does over 60 s.
    services_.connect = [](std::wstring_view url) {
      auto http = std::make_unique<Http>(url);
      http->SetSpeedFloor({300ms, 1024});
      return http;
    };
  }
};

TEST_P(ChunkedFaultTest, EndsByteForByteOrWithTheWholeFileMessage) {
  const auto& [fault, retries] = GetParam();
  if (retries) services_.resilience = QuickChunkedRetries;
  const bool packed = fault.target == Target::PackedRanges || fault.target == Target::PackedIndex;
  if (packed) release_.Pack(Pak);
  InstallThenPublish(TwoEdits());
  const std::string struck = fault.target == Target::Index          ? IndexPath()
                             : fault.target == Target::PackedRanges ? PackedObjectPath()
                             : fault.target == Target::PackedIndex  ? PackedIndexPath()
                                                                    : PakPath();
  server_.SetBehavior(struck, fault.behavior);

  const std::string expected = retries ? fault.withRetries : fault.withoutRetries;
  EXPECT_EQ(SyncError(), expected);
  bool wholeFile = false;
  for (const auto& request : server_.RequestsFor(PakPath())) {
    const std::optional<std::string> range = request.Header("Range");
    wholeFile = wholeFile || !range || range->ends_with("-");
  }
  EXPECT_EQ(wholeFile, fault.wholeFile);
  if (expected == Fine) {
    EXPECT_TRUE(release_.InstalledIn(folder_));
    EXPECT_FALSE(fs::exists(State(L"staging")));
    return;
  }
  EXPECT_FALSE(release_.InstalledIn(folder_));
  if (std::string(expected) == Error500) {
    // Each attempt asks for the index once, or for the two runs at once (both may go out).
    const size_t attempts = retries ? 8 : 1;
    const size_t requests = server_.RequestsFor(struck).size();
    EXPECT_GE(requests, attempts);
    EXPECT_LE(requests, fault.target == Target::Index ? attempts : 2 * attempts);
  }
  // Whatever stopped the run, the next one completes the update.
  server_.ClearBehavior(struck);
  EXPECT_EQ(SyncError(), Fine);
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

INSTANTIATE_TEST_SUITE_P(Faults, ChunkedFaultTest,
                         ::testing::Combine(::testing::ValuesIn(ChunkedFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithRetries" : "WithoutRetries");
                         });

class ChunkedResetTest : public test::ChunkedUpdateTest, public ::testing::WithParamInterface<bool> {};

// A connection reset in the middle of a range: retried from what is staged with resilient
// transfers, today's interruption without them.
TEST_P(ChunkedResetTest, AResetRangeIsRiddenOutWithRetries) {
  const bool retries = GetParam();
  if (retries) services_.resilience = QuickChunkedRetries;
  InstallThenPublish(TwoEdits());
  server_.SetBehavior(PakPath(), {.stallAfter = 10000, .times = 1});
  std::future<std::string> run = std::async(std::launch::async, [this] { return SyncError(); });
  ASSERT_TRUE(server_.WaitForStall());
  server_.ResetConnections();
  const std::string error = run.get();
  if (retries) {
    EXPECT_EQ(error, Fine);
    EXPECT_TRUE(release_.InstalledIn(folder_));
  } else {
    EXPECT_TRUE(error.starts_with("The download was interrupted")) << error;
  }
  for (const auto& request : server_.RequestsFor(PakPath())) {
    EXPECT_FALSE(request.Header("Range").value_or("-").ends_with("-"));  // never the whole file
  }
}

INSTANTIATE_TEST_SUITE_P(Retries, ChunkedResetTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "With" : "Without"; });

class ChunkedDigestTest : public test::ChunkedUpdateTest, public ::testing::WithParamInterface<bool> {};

// An index that describes other bytes than the entry's, here the installed ones: every chunk checks
// out against it, so the copy is built from local chunks alone and fails its SHA-256. It is thrown
// away; with resilient transfers the file is fetched once more, whole; without them the run ends
// with today's message.
TEST_P(ChunkedDigestTest, ACopyThatFailsItsDigestIsFetchedOnceMoreWhole) {
  const bool retries = GetParam();
  if (retries) services_.resilience = QuickChunkedRetries;
  InstallThenPublish(OneEdit());
  release_.SetChunkIndexBytes(Pak, FormatChunkIndex(ChunkIndexOf(installed_)));
  release_.Publish(server_);
  server_.ClearRequests();

  const std::string error = SyncError();
  bool wholeFile = false;
  for (const auto& request : server_.RequestsFor(PakPath())) {
    const std::optional<std::string> range = request.Header("Range");
    wholeFile = wholeFile || !range || range->ends_with("-");
  }
  EXPECT_FALSE(fs::exists(State(L"staging") / L"content" / L"world.vpk"));
  if (retries) {
    EXPECT_EQ(error, Fine);
    EXPECT_TRUE(release_.InstalledIn(folder_));
    EXPECT_TRUE(wholeFile);
  } else {
    EXPECT_EQ(error, DigestFailed);
    EXPECT_TRUE(server_.RequestsFor(PakPath()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Retries, ChunkedDigestTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "With" : "Without"; });

}  // namespace
}  // namespace vexa
