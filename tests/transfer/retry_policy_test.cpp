// The retry policy as a table: what is transient, the backoff ceiling per failure with full
// jitter, Retry-After and its cap, and the caps on attempts and total time.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/errors.h"
#include "transfer/retry_policy.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TransferFault FaultOf(FaultKind kind) { return TransferFault(kind, "fault"); }
// An absent retryAfter means the answer named no wait, which differs from 0, a request to retry at
// once. The value is in seconds.
TransferFault Status(uint32_t status, std::optional<uint64_t> retryAfter = std::nullopt) {
  return TransferFault(FaultKind::HttpStatus, "status", status, retryAfter);
}

TEST(RetryPolicy, WhatIsTransient) {
  EXPECT_TRUE(IsTransient(FaultOf(FaultKind::Connect)));
  EXPECT_TRUE(IsTransient(FaultOf(FaultKind::Interrupted)));
  EXPECT_TRUE(IsTransient(FaultOf(FaultKind::TimedOut)));
  EXPECT_FALSE(IsTransient(FaultOf(FaultKind::EncodingRefused)));
  EXPECT_FALSE(IsTransient(FaultOf(FaultKind::DigestMismatch)));
  EXPECT_FALSE(IsTransient(FaultOf(FaultKind::Network)));
  // 599 here and 600 below mark the upper edge of the transient server errors.
  for (const uint32_t status : {408u, 429u, 500u, 502u, 503u, 504u, 599u}) EXPECT_TRUE(IsTransient(Status(status)));
  for (const uint32_t status : {200u, 206u, 301u, 400u, 401u, 403u, 404u, 410u, 416u, 600u}) {
    EXPECT_FALSE(IsTransient(Status(status))) << status;
  }
}

struct DelayCase {
  const char* name;
  TransferFault fault;
  uint32_t failures;
  milliseconds elapsed;
  // The jitter factor is passed in rather than drawn inside RetryDelay, so each expected delay is
  // exact.
  double random;
  // Empty means that the transfer ends with this fault; 0ms still means another attempt.
  std::optional<milliseconds> delay;
};

TEST(RetryPolicy, DelayForEachFailure) {
  // The ceiling starts at 500 ms, doubles with each further failure and stops at 30 s; the delay
  // is that ceiling times random. The fourth failure gives 4 s * 0.5 = 2000 ms, and 500 ms *
  // 0.999999 is cut to 499 ms.
  const RetryPolicy policy = ProductRetryPolicy;
  // Retry-After replaces the jittered delay, so 7 gives 7000 ms whatever random is, and 3600 is
  // cut to 60 s. The wait must also fit the 600 s total: 598 s + 1 s does, while 599.5 s + 1 s and
  // 550 s + 60 s do not.
  const DelayCase cases[] = {
      {"first failure, top of the jitter", FaultOf(FaultKind::Connect), 1, 0ms, 0.999999, 499ms},
      {"first failure, bottom of the jitter", FaultOf(FaultKind::Connect), 1, 0ms, 0.0, 0ms},
      {"second failure: ceiling 1 s", FaultOf(FaultKind::Interrupted), 2, 1s, 0.5, 500ms},
      {"fourth failure: ceiling 4 s", FaultOf(FaultKind::TimedOut), 4, 1s, 0.5, 2000ms},
      {"seventh failure: ceiling 30 s, not 32 s", Status(503), 7, 1s, 0.5, 15000ms},
      {"the eighth failure ends it", Status(503), 8, 1s, 0.5, std::nullopt},
      {"Retry-After in seconds", Status(503, 7), 1, 0ms, 0.5, 7000ms},
      {"Retry-After 0", Status(429, 0), 3, 0ms, 0.9, 0ms},
      {"Retry-After above the cap", Status(503, 3600), 1, 0ms, 0.5, 60000ms},
      {"Retry-After on a permanent answer", Status(404, 1), 1, 0ms, 0.5, std::nullopt},
      {"403", Status(403), 1, 0ms, 0.5, std::nullopt},
      {"refused encoding", FaultOf(FaultKind::EncodingRefused), 1, 0ms, 0.5, std::nullopt},
      {"within the total time", FaultOf(FaultKind::Connect), 3, 598s, 0.5, 1000ms},
      {"past the total time", FaultOf(FaultKind::Connect), 3, 599500ms, 0.5, std::nullopt},
      {"a Retry-After past the total time", Status(503, 60), 1, 550s, 0.5, std::nullopt},
      {"no failure yet", FaultOf(FaultKind::Connect), 0, 0ms, 0.5, std::nullopt},
  };
  for (const DelayCase& c : cases) {
    EXPECT_EQ(RetryDelay(policy, c.fault, c.failures, c.elapsed, c.random), c.delay) << c.name;
  }
}

TEST(RetryPolicy, NoRetriesNeverWaits) {
  EXPECT_FALSE(NoRetries.retries());
  EXPECT_TRUE(ProductRetryPolicy.retries());
  // A first transient failure with no time used is one the product policy would retry, so the
  // empty result comes from NoRetries alone.
  EXPECT_EQ(RetryDelay(NoRetries, FaultOf(FaultKind::Connect), 1, 0ms, 0.5), std::nullopt);
}

// The delays expected in the table above are worked out from these values, so changing a cap here
// means recalculating the rows that depend on it.
TEST(RetryPolicy, TheProductsCaps) {
  const RetryPolicy policy = ProductRetryPolicy;
  EXPECT_EQ(policy.maxAttempts, 8u);
  EXPECT_EQ(policy.firstDelay, 500ms);
  EXPECT_EQ(policy.maxDelay, 30s);
  EXPECT_EQ(policy.retryAfterCap, 60s);
  EXPECT_EQ(policy.totalTime, 10min);
}

}  // namespace
}  // namespace vexa
