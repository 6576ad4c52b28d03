/*
 * Repeats a transfer attempt until it returns or its fault is final, sleeping between tries in
 * short steps that notice a pause or stop. Reporting threads raise a shared high-water mark
 * through atomics, without a lock. After a fault the retry loop compares that mark with the one at
 * the failure before, to tell a stalled transfer from one still advancing.
 */
#include "transfer/retrying.h"

#include <algorithm>
#include <optional>
#include <random>
#include <thread>

#include "core/errors.h"

namespace vexa {
namespace {

double RandomDraw() {
  // One generator per thread, seeded at its first draw, so concurrent transfers need no lock here.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

TransferHeadway::TransferHeadway() : lastMoved_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

void TransferHeadway::Reached(uint64_t position) {
  uint64_t furthest = furthest_.load();
  // A failed exchange reloads furthest, so the loop ends once another thread has reported as far,
  // and the mark never moves back.
  while (position > furthest) {
    if (furthest_.compare_exchange_weak(furthest, position)) {
      lastMoved_.store(std::chrono::steady_clock::now().time_since_epoch().count());
      return;
    }
  }
}

std::chrono::steady_clock::time_point TransferHeadway::lastMoved() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastMoved_.load()));
}

void WaitBeforeRetry(std::chrono::milliseconds delay, const CancelFlag& cancel, const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + delay;
  for (;;) {
    // Checked before the clock, so even a zero delay notices a pause.
    CheckCancelled(cancel, stop);
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, RetryWaitStep));
  }
}

void RunWithRetries(const RetryPolicy& policy, const CancelFlag& cancel, const std::atomic<bool>* stop,
                    const std::function<void()>& attempt, const TransferHeadway* headway) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  uint64_t reached = headway != nullptr ? headway->furthest() : 0;
  uint32_t failures = 0;
  bool refetched = false;
  for (;;) {
    try {
      attempt();
      return;
    } catch (const TransferFault& fault) {
      if (!policy.retries()) throw;
      CheckCancelled(cancel, stop);  // a pause or stop that ended the attempt wins
      if (fault.kind() == FaultKind::DigestMismatch) {
        // Stays set for the whole call: progress in between earns no second fresh attempt.
        if (refetched) throw;
        refetched = true;
        continue;
      }
      if (headway != nullptr && headway->furthest() > reached) {
        // Progress since the failure before: the budget counts from the last byte staged.
        reached = headway->furthest();
        // Faults at 100, 100 and then 300 bytes count as failures 1, 2 and 1 again.
        failures = 0;
        // Reached stores the time after the mark, so lastMoved can lag; max keeps start from going
        // back.
        start = std::max(start, headway->lastMoved());
      }
      ++failures;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      const std::optional<std::chrono::milliseconds> delay = RetryDelay(policy, fault, failures, elapsed, RandomDraw());
      if (!delay) throw;
      WaitBeforeRetry(*delay, cancel, stop);
    }
  }
}

}  // namespace vexa
