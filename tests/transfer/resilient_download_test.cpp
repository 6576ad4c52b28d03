// Downloads under a retry policy against the in-process release server: transient answers and
// broken connections are ridden out, each retry resumes from the bytes already staged, permanent
// answers end the run at once with today's texts, a failed SHA-256 check is fetched once more, an
// encoded body is refused before anything is written, a trickle ends as a time-out, and a pause
// ends a wait at once. Without retries, the first failure ends the run as it always did.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <algorithm>
#include <list>
#include <string>

#include "core/errors.h"
#include "transfer/file_update.h"
#include "transfer/parallel_download.h"
#include "transfer/resilience.h"
#include "transfer/resume_record.h"
#include "transfer/retrying.h"
#include "transfer/scheduler.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MiB;
using test::PatternBytes;
using test::RangeValue;
using test::Sorted;

// The product's policy with short waits, so that a test takes no longer than its transfers.
constexpr RetryPolicy QuickRetries{8, 1ms, 20ms, 60000ms, 60000ms};
constexpr TransferResilience QuickResilience{QuickRetries, {}};

class ResilientDownloadTest : public test::TransferTest {
 protected:
  const Entry& Add(const std::string& path, std::string bytes) {
    entries_.push_back(Publish(path, std::move(bytes)));
    updates_.push_back({&entries_.back(), dir_ / L"game" / ToWide(path), Staged(entries_.back())});
    return entries_.back();
  }

  // Every listed file through PrepareFiles; the error text, or test::NoError.
  std::string Prepare(const TransferResilience& resilience) {
    return test::ErrorOf([&] {
      Progress record;
      PrepareFiles(updates_, resumeFolder_, files_, cancel_, record, {}, RunWorkers, ChunkedUpdates{}, resilience);
    });
  }

  std::list<Entry> entries_;
  std::vector<FileUpdate> updates_;
};

TEST_F(ResilientDownloadTest, TransientAnswersAndBrokenBodiesAreRiddenOut) {
  const Entry& a = Add("a.bin", PatternBytes(300000, 1));
  const Entry& b = Add("b.bin", PatternBytes(200000, 2));
  const Entry& c = Add("c.bin", PatternBytes(100000, 3));
  const Entry& d = Add("d.bin", PatternBytes(50000, 4));
  server_.SetBehavior(ServerPath(a), {.status = 503, .retryAfter = "0", .times = 2});
  server_.SetBehavior(ServerPath(b), {.status = 429, .times = 1});
  server_.SetBehavior(ServerPath(c), {.cutBy = 40000, .times = 1});
  server_.SetBehavior(ServerPath(d), {.status = 408, .times = 1});

  EXPECT_EQ(Prepare(QuickResilience), test::NoError);
  uint64_t seed = 1;
  for (const Entry& entry : entries_) {
    EXPECT_TRUE(test::FileBytes(Staged(entry)) == PatternBytes(entry.size, seed++)) << entry.path;
  }
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 3u);
  EXPECT_EQ(server_.RequestsFor(ServerPath(b)).size(), 2u);
  // The cut body's retry asks only for what is missing.
  EXPECT_EQ(RangesRequested(c), Sorted({"", "bytes=60000-"}));
}

TEST_F(ResilientDownloadTest, WithoutRetriesTheFirstFailureEndsTheRunAsBefore) {
  const Entry& a = Add("a.bin", PatternBytes(300000, 1));
  server_.SetBehavior(ServerPath(a), {.status = 503, .retryAfter = "0", .times = 1});
  EXPECT_EQ(Prepare(TransferResilience{}), "The game download server returned HTTP 503 for a.bin.");
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 1u);
  EXPECT_EQ(Prepare(TransferResilience{}), test::NoError);
}

TEST_F(ResilientDownloadTest, PermanentAnswersEndTheRunAtOnce) {
  const Entry& a = Add("a.bin", PatternBytes(1000, 1));
  for (const uint32_t status : {403u, 404u, 410u, 416u}) {
    server_.ClearRequests();
    server_.SetBehavior(ServerPath(a), {.status = status});
    EXPECT_EQ(Prepare(QuickResilience),
              "The game download server returned HTTP " + std::to_string(status) + " for a.bin.");
    EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 1u) << status;
  }
}

TEST_F(ResilientDownloadTest, TheAttemptsAreBounded) {
  const Entry& a = Add("a.bin", PatternBytes(1000, 1));
  server_.SetBehavior(ServerPath(a), {.status = 500});
  EXPECT_EQ(Prepare(QuickResilience), "The game download server returned HTTP 500 for a.bin.");
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 8u);
}

TEST_F(ResilientDownloadTest, AFileThatFailsItsDigestIsFetchedOnceMoreFromScratch) {
  const std::string right = PatternBytes(100000, 5);
  const Entry& a = Add("a.bin", right);
  std::string wrong = right;
  wrong[5000] ^= 1;
  server_.Put(ServerPath(a), wrong);
  // The first answer carries the wrong bytes; every later one the right bytes.
  std::atomic<bool> swapped{false};
  server_.SetServeHook([&](const std::string& path, uint64_t) {
    if (path == ServerPath(a) && !swapped.exchange(true)) server_.Put(path, right);
  });
  EXPECT_EQ(Prepare(QuickResilience), test::NoError);
  EXPECT_TRUE(test::FileBytes(Staged(a)) == right);
  EXPECT_EQ(RangesRequested(a), Sorted({"", ""}));

  // Wrong twice: today's message, and no staged copy left.
  server_.SetServeHook({});
  server_.Put(ServerPath(a), wrong);
  fs::remove(Staged(a));
  server_.ClearRequests();
  EXPECT_EQ(Prepare(QuickResilience), "a.bin failed SHA-256 verification. Try the update again.");
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 2u);
  EXPECT_FALSE(fs::exists(Staged(a)));
}

TEST_F(ResilientDownloadTest, AnEncodedBodyIsRefusedBeforeAnythingIsWritten) {
  const std::string bytes = PatternBytes(100000, 6);
  const Entry& a = Add("content/a.vpk", bytes);
  fs::create_directories(Staged(a).parent_path());
  test::WriteBytes(Staged(a), bytes.substr(0, 30000));
  for (const TransferResilience& resilience : {TransferResilience{}, QuickResilience}) {
    server_.ClearRequests();
    server_.SetBehavior(ServerPath(a), {.contentEncoding = "gzip"});
    EXPECT_EQ(Prepare(resilience),
              "The download server sent content/a.vpk with Content-Encoding \"gzip\", which the launcher cannot use.");
    EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 1u);
    EXPECT_TRUE(test::FileBytes(Staged(a)) == bytes.substr(0, 30000));  // neither cut nor written
  }
  server_.SetBehavior(ServerPath(a), {.contentEncoding = "identity"});
  EXPECT_EQ(Prepare(TransferResilience{}), test::NoError);
  EXPECT_TRUE(test::FileBytes(Staged(a)) == bytes);
}

TEST_F(ResilientDownloadTest, AnEncodedRangeIsRefusedToo) {
  const std::string bytes = PatternBytes(16 * MiB, 7);
  const Entry entry = Publish("content/big.vpk", bytes);
  server_.SetBehavior(ServerPath(entry), {.contentEncoding = "br"});
  EXPECT_EQ(test::ErrorOf([&] { PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer({})); }),
            "The download server sent content/big.vpk with Content-Encoding \"br\", which the launcher cannot use.");
  EXPECT_EQ(fs::file_size(Staged(entry)), 0u);
}

TEST_F(ResilientDownloadTest, ATrickleEndsAsATimeOutAndIsRetried) {
  http_.SetSpeedFloor({300ms, 1024});
  const Entry& a = Add("a.bin", PatternBytes(200000, 8));
  server_.SetBehavior(ServerPath(a), {.bytesPerSecond = 200, .times = 1});
  EXPECT_EQ(Prepare(TransferResilience{}), "The download was interrupted (Windows error 12002).");

  server_.ClearRequests();
  server_.SetBehavior(ServerPath(a), {.bytesPerSecond = 200, .times = 1});
  EXPECT_EQ(Prepare(QuickResilience), test::NoError);
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 2u);
  EXPECT_TRUE(test::FileBytes(Staged(a)) == PatternBytes(200000, 8));
}

TEST_F(ResilientDownloadTest, APauseDuringAWaitEndsItAtOnce) {
  const Entry& a = Add("a.bin", PatternBytes(1000, 9));
  server_.SetBehavior(ServerPath(a), {.status = 503, .retryAfter = "60"});
  auto run = std::async(std::launch::async, [&] {
    return Prepare({ProductRetryPolicy, {}});
  });
  ASSERT_TRUE(server_.WaitForRequests(1));
  cancel_ = true;
  const auto pausedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(run.get(), PausedMessage);
  const auto shownAfter = std::chrono::steady_clock::now() - pausedAt;
  EXPECT_LT(shownAfter, 30s);  // far below the 60 s asked for
  // For scripts/resilience_figures.sh, which reads it from the XML report.
  RecordProperty("pauseShownMs", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(shownAfter).count()));
  EXPECT_EQ(server_.RequestsFor(ServerPath(a)).size(), 1u);
}

TEST_F(ResilientDownloadTest, ResetRangesResumeFromTheirPositions) {
  const std::string bytes = PatternBytes(16 * MiB, 10);
  const Entry entry = Publish("content/big.vpk", bytes);
  const RangeBounds bounds = RangeBoundaries(entry.size);
  server_.SetBehavior(ServerPath(entry), {.stallAfter = 1 * MiB, .times = 4});
  auto run = std::async(std::launch::async, [&] {
    return test::ErrorOf([&] {
      RunWithRetries(QuickRetries, cancel_, nullptr,
                     [&] { PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer({})); });
    });
  });
  ASSERT_TRUE(server_.WaitForStall(4, 30000));
  server_.ResetConnections();
  EXPECT_EQ(run.get(), test::NoError);
  EXPECT_TRUE(test::FileBytes(Staged(entry)) == bytes);
  EXPECT_FALSE(fs::exists(Record(entry)));
  // Every range was asked for again, and the retry skipped what the first round had staged.
  uint64_t askedAgain = 0;
  int ranges = 0;
  for (const auto& request : server_.RequestsFor(ServerPath(entry))) {
    const std::string range = request.Header("Range").value_or("");
    bool first = false;
    for (int i = 0; i < RangeCount; ++i) first = first || range == RangeValue(bounds[i], bounds[i + 1]);
    if (first) {
      ++ranges;
      continue;
    }
    const uint64_t start = std::stoull(range.substr(6));
    askedAgain += bounds[std::upper_bound(bounds.begin(), bounds.end(), start) - bounds.begin()] - start;
  }
  // Ranges asked for from their start a second time count in full.
  ASSERT_GE(ranges, RangeCount);
  askedAgain += static_cast<uint64_t>(ranges - RangeCount) * (entry.size / RangeCount);
  EXPECT_GT(askedAgain, 0u);
  EXPECT_LT(askedAgain, entry.size);
}

TEST_F(ResilientDownloadTest, TheSchedulerRetriesALargeFileAsRanges) {
  const Entry& big = Add("content/big.vpk", PatternBytes(ParallelThreshold, 11));
  server_.SetBehavior(ServerPath(big), {.status = 503, .retryAfter = "0", .times = 2});
  EXPECT_EQ(Prepare(QuickResilience), test::NoError);
  EXPECT_TRUE(test::FileBytes(Staged(big)) == PatternBytes(ParallelThreshold, 11));
}

}  // namespace
}  // namespace vexa
