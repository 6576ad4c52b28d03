// Download scheduling: which files go parallel, the order of the pool, progress, first failure.
#include "transfer/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "transfer/file_update.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::MiB;
using test::PatternBytes;
using test::RangeValue;
using test::Sorted;

// Every progress record the callback received.
class ProgressLog {
 public:
  ProgressCallback Callback() {
    return [this](const Progress& p) {
      std::lock_guard lock(mutex_);
      records_.push_back(p);
      changed_.notify_all();
    };
  }
  // Waits until some record names each of the files (a file is named once its staged copy is
  // open); false when that has not happened within 30 s.
  bool WaitForFiles(const std::vector<std::wstring>& names) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::all_of(names.begin(), names.end(), [&](const std::wstring& name) {
        return std::any_of(records_.begin(), records_.end(), [&](const Progress& p) { return p.file == name; });
      });
    });
  }
  std::vector<Progress> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<int32_t> percents() const {
    std::vector<int32_t> values;
    for (const Progress& p : records()) values.push_back(p.percent);
    return values;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Progress> records_;
};

class SchedulerTest : public test::TransferTest {
 protected:
  // Publishes PatternBytes(size, seed) and lists the file for preparation.
  const Entry& Add(const std::string& path, uint64_t size, uint64_t seed) {
    return AddEntry(Publish(path, PatternBytes(size, seed)), seed);
  }
  const Entry& AddEntry(const Entry& entry, uint64_t seed) {
    entries_.push_back(entry);  // a list: the updates keep pointers to its entries
    seeds_.push_back(seed);
    updates_.push_back({&entries_.back(), dir_ / L"game" / fs::path(entry.path).filename(), Staged(entry)});
    return entries_.back();
  }

  void Prepare(const JobRunner& runJobs = RunWorkers) {
    PrepareFiles(updates_, resumeFolder_, files_, cancel_, record_, log_.Callback(), runJobs);
  }

  ::testing::AssertionResult AllStaged() const {
    for (size_t i = 0; i < updates_.size(); ++i) {
      auto staged = test::HoldsPattern(updates_[i].stagedPath, updates_[i].entry->size, seeds_[i]);
      if (!staged) return staged;
    }
    return ::testing::AssertionSuccess();
  }

  std::list<Entry> entries_;
  std::vector<uint64_t> seeds_;
  std::vector<FileUpdate> updates_;
  Progress record_;
  ProgressLog log_;
};

// Runs the pool's jobs one after the other on the calling thread, so that the order in which
// they are taken shows in the order of the server's requests.
void TakeJobsInOrder(uint64_t count, const CancelFlag& cancel, const WorkerJob& job) {
  const std::atomic<bool> stop{false};
  for (uint64_t k = 0; k < count; ++k) {
    CheckCancelled(cancel);
    job(k, stop);
  }
}

TEST_F(SchedulerTest, PoolTakesTheLargestFileFirst) {
  for (int size : {1, 5, 3, 9, 7, 2}) Add("size" + std::to_string(size) + ".bin", size, size);

  Prepare(TakeJobsInOrder);

  std::vector<std::string> order;
  for (const auto& request : server_.Requests()) order.push_back(request.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/vexa/size9.bin", "/vexa/size7.bin", "/vexa/size5.bin",
                                             "/vexa/size3.bin", "/vexa/size2.bin", "/vexa/size1.bin"}));
  EXPECT_TRUE(AllStaged());
}

TEST_F(SchedulerTest, SixtyFourMiBGoParallelBeforeThePoolAndOneByteLessGoesToThePool) {
  Add("a-small.bin", 1000, 1);
  Add("b-threshold.vpk", ParallelThreshold, 2);
  Add("c-below.vpk", ParallelThreshold - 1, 3);

  Prepare();

  EXPECT_TRUE(AllStaged());
  const uint64_t q = ParallelThreshold / 4;
  EXPECT_EQ(RangesRequested(entries_.back()), std::vector<std::string>{""});  // one plain stream
  EXPECT_EQ(RangesRequested(*std::next(entries_.begin())),
            Sorted({RangeValue(0, q), RangeValue(q, 2 * q), RangeValue(2 * q, 3 * q), RangeValue(3 * q, 4 * q)}));
  // The large file's four ranges are all asked for before the pool starts.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].path, "/vexa/b-threshold.vpk");

  const auto percents = log_.percents();
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 95);
  EXPECT_EQ(record_.downloadedBytes, 1000 + 2 * ParallelThreshold - 1);
  EXPECT_EQ(record_.status, L"Downloading and preparing game files\u2026");
}

// A large file whose server ignores ranges falls back to one stream from its finished prefix; a
// 200 answer to that restarts it from 0: the prepared bytes drop, the percentage does not.
TEST_F(SchedulerTest, IgnoredRangesFallBackToTheFinishedPrefixAndARestartKeepsThePercentage) {
  const Entry& entry = Add("content/big.vpk", ParallelThreshold, 4);
  // Range 0 complete, range 1 at 20 MiB, range 2 not started, range 3 at 50 MiB: 22 MiB done.
  std::string staged = PatternBytes(20 * MiB, 4);
  staged.resize(ParallelThreshold, '#');
  test::WriteBytes(Staged(entry), staged);
  staged = {};
  test::WriteBytes(Record(entry), "[16777216,20971520,33554432,52428800]");
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true});

  Prepare();

  EXPECT_TRUE(AllStaged());
  EXPECT_FALSE(fs::exists(Record(entry)));
  const auto requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().Header("Range").value_or(""), "bytes=20971520-");

  const auto records = log_.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().percent, 39);  // the staged ranges count at once: 22 of 64 MiB, 10 + 29
  EXPECT_EQ(records.front().file, L"big.vpk");
  int32_t highest = 0;
  for (const Progress& p : records) {
    EXPECT_GE(p.percent, highest);
    highest = p.percent;
  }
  EXPECT_EQ(highest, 95);
  // After the restart the first 22 MiB of the new stream do not move the bar.
  const auto restart = std::find_if(records.begin(), records.end(),
                                    [](const Progress& p) { return p.downloadedBytes > 0; });
  ASSERT_NE(restart, records.end());
  EXPECT_EQ(restart->percent, records.front().percent);
  EXPECT_EQ(record_.downloadedBytes, ParallelThreshold);  // only the single stream's body
}

TEST_F(SchedulerTest, UpdatesOfZeroBytesReportTen) {
  Add("empty1.txt", 0, 1);
  Add("empty2.txt", 0, 2);

  Prepare();

  EXPECT_TRUE(AllStaged());
  const auto percents = log_.percents();
  ASSERT_FALSE(percents.empty());
  for (int32_t percent : percents) EXPECT_EQ(percent, 10);
}

TEST_F(SchedulerTest, TheFirstFailureStopsTheOtherTransfers) {
  // Taken first (largest) and missing on the server: 404.
  AddEntry(Entry{"bin/missing.bin", 8 * MiB, std::string(64, '0')}, 1);
  // Three slow downloads that would take seconds to finish, and two that are never taken.
  for (int i = 0; i < 3; ++i) {
    const std::string path = "slow" + std::to_string(i) + ".bin";
    Add(path, 4 * MiB - i, 10 + i);
    server_.SetBehavior("/vexa/" + path, {.bytesPerSecond = 1 * MiB});
  }
  Add("later1.bin", 1000, 20);
  Add("later2.bin", 999, 21);

  EXPECT_EQ(test::ErrorOf([&] { Prepare(); }), "The game download server returned HTTP 404 for bin/missing.bin.");

  size_t slowStopped = 0;
  for (const FileUpdate& update : updates_) {
    const uint64_t size = update.entry->size;
    if (update.entry->path.rfind("slow", 0) == 0) {
      if (!fs::exists(update.stagedPath) || fs::file_size(update.stagedPath) < size) ++slowStopped;
    }
  }
  EXPECT_EQ(slowStopped, 3u);
  EXPECT_TRUE(server_.RequestsFor("/vexa/later1.bin").empty());
  EXPECT_TRUE(server_.RequestsFor("/vexa/later2.bin").empty());
}

TEST_F(SchedulerTest, APauseInThePoolRaisesThePauseMessageAndTheNextRunCountsStagedBytesAgain) {
  Add("one.bin", 2 * MiB, 1);
  Add("two.bin", 2 * MiB + 1, 2);
  server_.SetBehavior("/vexa/one.bin", {.stallAfter = 1 * MiB, .times = 1});
  server_.SetBehavior("/vexa/two.bin", {.stallAfter = 1 * MiB, .times = 1});

  std::string error;
  std::thread run([&] { error = test::ErrorOf([&] { Prepare(); }); });
  // Both transfers are held by the server and both staged copies are open.
  const bool stalled = server_.WaitForStall(2, 30000) && log_.WaitForFiles({L"one.bin", L"two.bin"});
  cancel_ = true;
  server_.ReleaseStalls();
  run.join();
  ASSERT_TRUE(stalled);
  EXPECT_EQ(error, PausedMessage);
  const int32_t lastPercent = log_.records().back().percent;
  EXPECT_EQ(record_.percent, lastPercent);
  EXPECT_GT(lastPercent, 10);

  // The next run, with a fresh record and its jobs taken one after the other, fetches only the
  // rest of each file.
  const uint64_t sizeOne = updates_[0].entry->size, sizeTwo = updates_[1].entry->size;
  const uint64_t stagedOne = fs::file_size(updates_[0].stagedPath);
  const uint64_t stagedTwo = fs::file_size(updates_[1].stagedPath);
  ASSERT_GT(stagedTwo, 0u);
  cancel_ = false;
  record_ = Progress{};
  ProgressLog second;
  PrepareFiles(updates_, resumeFolder_, files_, cancel_, record_, second.Callback(), TakeJobsInOrder);
  EXPECT_TRUE(AllStaged());

  const auto records = second.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().file, L"two.bin");  // the larger file is taken first
  EXPECT_EQ(records.front().downloadedBytes, 0u);
  const auto one = std::find_if(records.begin(), records.end(),
                                [](const Progress& p) { return p.file == L"one.bin"; });
  ASSERT_NE(one, records.end());
  EXPECT_EQ(one->downloadedBytes, sizeTwo - stagedTwo);
  EXPECT_EQ(record_.downloadedBytes, sizeOne - stagedOne + sizeTwo - stagedTwo);
  EXPECT_EQ(record_.percent, 95);
}

// Staged copies left by an earlier run count as soon as their file is announced.
TEST_F(SchedulerTest, TheFirstReportOfEachFileCountsItsStagedBytes) {
  const Entry& one = Add("one.bin", 2 * MiB, 1);      // 2,097,152 bytes, 524,288 staged
  const Entry& two = Add("two.bin", 2 * MiB + 1, 2);  // 2,097,153 bytes, 1,048,576 staged
  test::WriteBytes(Staged(one), PatternBytes(2 * MiB, 1).substr(0, 512 * 1024));
  test::WriteBytes(Staged(two), PatternBytes(2 * MiB + 1, 2).substr(0, 1 * MiB));

  Prepare(TakeJobsInOrder);

  EXPECT_TRUE(AllStaged());
  const auto records = log_.records();
  ASSERT_FALSE(records.empty());
  // two.bin first: 1,048,576 of 4,194,305 bytes, 10 + 21.
  EXPECT_EQ(records.front().file, L"two.bin");
  EXPECT_EQ(records.front().percent, 31);
  EXPECT_EQ(records.front().downloadedBytes, 0u);
  // one.bin once two.bin is done: 2,097,153 + 524,288 = 2,621,441 bytes, 10 + 53.
  const auto first = std::find_if(records.begin(), records.end(),
                                  [](const Progress& p) { return p.file == L"one.bin"; });
  ASSERT_NE(first, records.end());
  EXPECT_EQ(first->percent, 63);
  EXPECT_EQ(first->downloadedBytes, 1048577u);
  EXPECT_EQ(record_.percent, 95);
  EXPECT_EQ(record_.downloadedBytes, 2621441u);  // 1,572,864 + 1,048,577
}

}  // namespace
}  // namespace vexa
