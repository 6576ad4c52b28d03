#include "transfer/worker_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/errors.h"

namespace vexa {
namespace {

// The state one RunWorkers call shares between its threads.
class Pool {
 public:
  Pool(uint64_t count, const CancelFlag& cancel, const WorkerJob& job)
      : count_(count), cancel_(cancel), job_(job) {}

  void ThreadLoop() noexcept {
    try {
      while (!stop_.load()) {
        CheckCancelled(cancel_);
        const uint64_t k = next_.fetch_add(1);
        if (k >= count_) return;
        job_(k, stop_);
      }
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  // Keeps the first failure and tells every job to stop.
  void Fail(std::exception_ptr error) noexcept {
    std::lock_guard lock(mutex_);
    if (!firstError_) firstError_ = std::move(error);
    stop_.exchange(true);
  }

  void RaiseFirstError() {
    if (firstError_) std::rethrow_exception(firstError_);
  }

 private:

  const uint64_t count_;
  const CancelFlag& cancel_;
  const WorkerJob& job_;
  std::atomic<uint64_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::exception_ptr firstError_;
};

// Joins every thread it holds when it goes out of scope, also while an exception unwinds.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { JoinAll(); }

  template <typename F>
  void Start(F&& body) { threads_.emplace_back(std::forward<F>(body)); }

  void JoinAll() noexcept {
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

void RunWorkers(uint64_t count, const CancelFlag& cancel, const WorkerJob& job) {
  RunWorkersOn(MaxWorkerThreads, count, cancel, job);
}

void RunWorkersOn(uint64_t threadLimit, uint64_t count, const CancelFlag& cancel, const WorkerJob& job) {
  if (count == 0) return;
  Pool pool(count, cancel, job);
  {
    ThreadGroup threads;
    const uint64_t threadCount = std::min(count, std::max<uint64_t>(threadLimit, 1));
    try {
      for (uint64_t t = 0; t < threadCount; ++t) threads.Start([&pool] { pool.ThreadLoop(); });
    } catch (...) {
      // A thread that could not start counts as the first failure: the running ones stop.
      pool.Fail(std::current_exception());
    }
    threads.JoinAll();
  }
  pool.RaiseFirstError();
}

}  // namespace vexa
