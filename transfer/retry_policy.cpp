/*
 * Decides whether a failed transfer gets another attempt and how long to wait before it.
 * RetryDelay only calculates: the caller supplies the failure count, elapsed time and random draw,
 * and does the waiting. An empty result means giving up.
 */
#include "transfer/retry_policy.h"

#include <algorithm>

namespace vexa {

bool IsTransientStatus(uint32_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

bool IsTransient(const TransferFault& fault) {
  switch (fault.kind()) {
    case FaultKind::Connect:
    case FaultKind::Interrupted:
    case FaultKind::TimedOut:
      return true;
    case FaultKind::HttpStatus:
      return IsTransientStatus(fault.status());
    case FaultKind::EncodingRefused:
    case FaultKind::DigestMismatch:
    case FaultKind::Network:
      return false;
  }
  return false;
}

std::optional<std::chrono::milliseconds> RetryDelay(const RetryPolicy& policy, const TransferFault& fault,
                                                    uint32_t failures, std::chrono::milliseconds elapsed,
                                                    double random) {
  using std::chrono::milliseconds;
  // The failure just seen is counted: with maxAttempts 3, failures 1 and 2 may be retried and
  // failure 3 may not.
  if (failures == 0 || failures >= policy.maxAttempts || !IsTransient(fault)) return std::nullopt;
  milliseconds delay;
  if (const std::optional<uint64_t> asked = fault.retryAfterSeconds()) {
    const uint64_t capSeconds = static_cast<uint64_t>(policy.retryAfterCap.count()) / 1000;
    // Comparing in seconds first keeps the multiplication from overflowing on a huge request. With
    // a cap of 30,000 ms, 5 s gives 5,000 ms and 100 s gives the cap.
    delay = *asked >= capSeconds ? policy.retryAfterCap : milliseconds(*asked * 1000);
  } else {
    // The ceiling doubles per failure; past 2^20 it is far above any sensible maximum.
    const uint32_t doublings = std::min<uint32_t>(failures - 1, 20);
    // With firstDelay 500 ms, the third failure doubles twice to 2,000 ms, if maxDelay allows; a
    // draw of 0.25 then waits 500 ms.
    const milliseconds ceiling = std::min(policy.maxDelay, policy.firstDelay * (int64_t{1} << doublings));
    const double draw = std::clamp(random, 0.0, 1.0);
    delay = milliseconds(static_cast<int64_t>(static_cast<double>(ceiling.count()) * draw));
    delay = std::min(delay, ceiling);
  }
  // A wait that would overrun the total time is refused, not shortened.
  if (elapsed + delay > policy.totalTime) return std::nullopt;
  return delay;
}

}  // namespace vexa
