/*
 * Repeats a transfer until it returns, fails for good or is cancelled. RunWithRetries counts
 * failures and time, asks RetryDelay for each wait and sits it out in WaitBeforeRetry, which keeps
 * checking both flags. A failed digest check takes a separate path, without a count or a wait.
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
  // One generator per thread, seeded on first use, so pool threads draw without a lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

void WaitBeforeRetry(std::chrono::milliseconds delay, const CancelFlag& cancel, const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + delay;
  for (;;) {
    // Checked before the clock, so even a zero delay notices a set flag.
    CheckCancelled(cancel, stop);
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, RetryWaitStep));
  }
}

void RunWithRetries(const RetryPolicy& policy, const CancelFlag& cancel, const std::atomic<bool>* stop,
                    const std::function<void()>& attempt) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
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
        if (refetched) throw;
        refetched = true;
        // failures stays as it was, and refetched is never reset: a second mismatch is raised even
        // when other faults came between.
        continue;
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
