// When a failed transfer is tried again and after how long: what is transient, the delay before
// attempt n (exponential backoff with full jitter, or the server's Retry-After), and the caps on
// attempts and total time. Platform-free: the elapsed time and the random draw are passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/errors.h"
#include "transfer/layer.h"

namespace vexa {

struct RetryPolicy {
  uint32_t maxAttempts = 1;                     // 1: every failure ends the transfer at once
  std::chrono::milliseconds firstDelay{500};    // the backoff ceiling after the first failure...
  std::chrono::milliseconds maxDelay{30000};    // ...doubling up to this
  std::chrono::milliseconds retryAfterCap{60000};  // the longest Retry-After honoured
  std::chrono::milliseconds totalTime{600000};  // no retry starts later than this after the first
                                                // attempt, or after the last progress (RunWithRetries)

  bool retries() const { return maxAttempts > 1; }
};

// No retries: a failure ends the transfer, as launchers built without resilient transfers do.
inline constexpr RetryPolicy NoRetries{};

// The product's policy: 8 attempts, 0.5 s doubling to 30 s, Retry-After up to 60 s, 10 minutes.
inline constexpr RetryPolicy ProductRetryPolicy{8};

// HTTP 408, 429 and 5xx: the answers worth asking again for.
bool IsTransientStatus(uint32_t status);

// Connect failures, interruptions, time-outs and the transient statuses (IsTransientStatus). Every
// other status, a refused encoding, a failed SHA-256 check and other network failures are not.
bool IsTransient(const TransferFault& fault);

// The wait before the next attempt after failures failed attempts (1 after the first), elapsed
// after the first attempt began: none when the fault is not transient, the attempts are used up
// or the wait would end past the total time. The wait is the answer's Retry-After (capped) when
// it gave one, else random (in [0, 1)) times min(maxDelay, firstDelay * 2^(failures - 1)).
std::optional<std::chrono::milliseconds> RetryDelay(const RetryPolicy& policy, const TransferFault& fault,
                                                    uint32_t failures, std::chrono::milliseconds elapsed,
                                                    double random);

}  // namespace vexa
