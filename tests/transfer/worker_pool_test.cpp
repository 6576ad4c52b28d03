// The worker pool: thread count, the order jobs are taken in, first-failure semantics.
#include "transfer/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "transfer/parallel_download.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// What the jobs of one RunWorkers call did, observable from the test thread.
class JobLog {
 public:
  void Started(uint64_t job) {
    std::lock_guard lock(mutex_);
    started_.push_back(job);
    threads_.insert(std::this_thread::get_id());
    ++active_;
    changed_.notify_all();
  }
  void Ended() {
    std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_all();
  }
  // Blocks the calling job until the test releases it.
  void Hold(uint64_t job) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 20s, [&] { return released_.count(job) > 0; }))
        << "job " << job << " was never released";
  }
  void Release(uint64_t job) {
    std::lock_guard lock(mutex_);
    released_.insert(job);
    changed_.notify_all();
  }
  // Waits until count jobs have started; false on time-out.
  bool WaitStarted(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return started_.size() >= count; });
  }
  std::vector<uint64_t> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  size_t threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  int active() const {
    std::lock_guard lock(mutex_);
    return active_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint64_t> started_;
  std::set<std::thread::id> threads_;
  std::set<uint64_t> released_;
  int active_ = 0;
};

// Stands for a download between two blocks: it looks at the stop flag once per block.
bool RunUntilStopped(const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop.load()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::set<uint64_t> AsSet(const std::vector<uint64_t>& jobs) { return {jobs.begin(), jobs.end()}; }

TEST(WorkerPool, ThreeJobsRunAtOnceOnThreeThreadsEachExactlyOnce) {
  CancelFlag cancel{false};
  JobLog log;
  // Every job waits until all three run, which only happens with three threads.
  RunWorkers(3, cancel, [&](uint64_t job, const std::atomic<bool>&) {
    log.Started(job);
    ASSERT_TRUE(log.WaitStarted(3));
    log.Ended();
  });
  EXPECT_EQ(log.started().size(), 3u);
  EXPECT_EQ(AsSet(log.started()), (std::set<uint64_t>{0, 1, 2}));
  EXPECT_EQ(log.threadCount(), 3u);
}

TEST(WorkerPool, SixJobsUseFourThreadsAndAreTakenInNumberOrder) {
  CancelFlag cancel{false};
  JobLog log;
  std::thread test([&] {
    // Four threads take jobs 0..3 and stay inside them: no fifth job can start.
    ASSERT_TRUE(log.WaitStarted(4));
    EXPECT_EQ(AsSet(log.started()), (std::set<uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(log.active(), 4);
    // Freeing one thread at a time shows which job is taken next.
    log.Release(0);
    ASSERT_TRUE(log.WaitStarted(5));
    EXPECT_EQ(log.started()[4], 4u);
    log.Release(1);
    ASSERT_TRUE(log.WaitStarted(6));
    EXPECT_EQ(log.started()[5], 5u);
    for (uint64_t job = 2; job < 6; ++job) log.Release(job);
  });
  RunWorkers(6, cancel, [&](uint64_t job, const std::atomic<bool>&) {
    log.Started(job);
    log.Hold(job);
    log.Ended();
  });
  test.join();
  EXPECT_EQ(log.started().size(), 6u);
  EXPECT_EQ(AsSet(log.started()), (std::set<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(log.threadCount(), 4u);
}

TEST(WorkerPool, AGivenThreadCountBoundsTheJobsRunningAtOnce) {
  struct Case {
    uint64_t threads;
    uint64_t jobs;
    size_t running;  // threads that run, all of them at once while every job is held
  };
  const Case cases[] = {{0, 6, 1}, {1, 6, 1}, {2, 6, 2}, {3, 6, 3}, {4, 6, 4},
                        {5, 6, 5}, {6, 6, 6}, {8, 3, 3}, {4, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", " + std::to_string(c.jobs) + " jobs");
    CancelFlag cancel{false};
    JobLog log;
    std::thread test([&] {
      // Exactly that many jobs start while every one of them is held.
      EXPECT_TRUE(log.WaitStarted(c.running));
      EXPECT_EQ(log.active(), static_cast<int>(c.running));
      EXPECT_EQ(log.started().size(), c.running);
      for (uint64_t job = 0; job < c.jobs; ++job) log.Release(job);
    });
    RunWorkersOn(c.threads, c.jobs, cancel, [&](uint64_t job, const std::atomic<bool>&) {
      log.Started(job);
      log.Hold(job);
      log.Ended();
    });
    test.join();
    EXPECT_EQ(AsSet(log.started()).size(), c.jobs);
    EXPECT_EQ(log.threadCount(), c.running);
  }
}

TEST(WorkerPool, FirstFailureReachesTheCallerAndStopsTheOtherJobs) {
  CancelFlag cancel{false};
  JobLog log;
  std::atomic<int> stoppedJobs{0};
  try {
    RunWorkers(6, cancel, [&](uint64_t job, const std::atomic<bool>& stop) {
      log.Started(job);
      struct EndGuard {
        JobLog& log;
        ~EndGuard() { log.Ended(); }
      } guard{log};
      if (job == 2) {
        // Fail while the three others are busy "downloading".
        ASSERT_TRUE(log.WaitStarted(4));
        ThrowHttpStatusError(404, "bin/data.vpk");
      }
      ASSERT_TRUE(RunUntilStopped(stop)) << "job " << job << " was never told to stop";
      ++stoppedJobs;
      CheckCancelled(cancel, &stop);
      ADD_FAILURE() << "CheckCancelled did not raise after the stop flag was set";
    });
    FAIL() << "RunWorkers returned after a failing job";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The game download server returned HTTP 404 for bin/data.vpk.");
  }
  // Every job has returned before the error reaches the caller.
  EXPECT_EQ(log.active(), 0);
  EXPECT_EQ(stoppedJobs.load(), 3);
  // Nothing is taken after the failure.
  EXPECT_EQ(AsSet(log.started()), (std::set<uint64_t>{0, 1, 2, 3}));
}

TEST(WorkerPool, NonStandardAndFileSystemErrorsKeepTheirType) {
  CancelFlag cancel{false};
  EXPECT_THROW(RunWorkers(4, cancel,
                          [](uint64_t job, const std::atomic<bool>&) {
                            if (job == 3) throw RangeIgnored{};
                          }),
               RangeIgnored);

  try {
    RunWorkers(2, cancel, [](uint64_t job, const std::atomic<bool>&) {
      if (job == 1) {
        throw std::filesystem::filesystem_error("remove", std::error_code(5, std::system_category()));
      }
    });
    FAIL() << "no error";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), 5);
  }
}

TEST(WorkerPool, ZeroJobsReturnAtOnceEvenWhenPaused) {
  CancelFlag cancel{true};
  bool called = false;
  RunWorkers(0, cancel, [&](uint64_t, const std::atomic<bool>&) { called = true; });
  EXPECT_FALSE(called);
}

TEST(WorkerPool, PauseEndsThePoolWithThePauseMessageBeforeTheNextJob) {
  CancelFlag cancel{false};
  JobLog log;
  try {
    RunWorkers(8, cancel, [&](uint64_t job, const std::atomic<bool>&) {
      log.Started(job);
      if (job == 0) {
        // Pause while the four threads are busy, then let them reach their next check.
        ASSERT_TRUE(log.WaitStarted(4));
        cancel = true;
        for (uint64_t other = 1; other < 4; ++other) log.Release(other);
        return;
      }
      log.Hold(job);
    });
    FAIL() << "RunWorkers returned while paused";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), PausedMessage);
  }
  EXPECT_EQ(AsSet(log.started()), (std::set<uint64_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace vexa
