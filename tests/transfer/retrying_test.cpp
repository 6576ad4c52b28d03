// The retry loop around one transfer: which failures it rides out, the one fresh attempt after a
// failed SHA-256 check, its caps, and a pause or stop that ends a wait at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/errors.h"
#include "tests/support/error_text.h"
#include "transfer/retrying.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// Short waits, so that the loop itself is what is tested.
constexpr RetryPolicy Quick{8, 1ms, 4ms, 60000ms, 60000ms};

// An attempt that raises faults[n] on its n-th call and returns once they are used up.
struct Script {
  std::vector<TransferFault> faults;
  // Goes up before the throw, so failed attempts count as well as the one that returns.
  int calls = 0;
  void operator()() {
    const size_t call = static_cast<size_t>(calls++);
    if (call < faults.size()) throw faults[call];
  }
};

TransferFault Fault(FaultKind kind, const char* text = "fault") { return TransferFault(kind, text); }

TEST(RunWithRetries, RidesOutTransientFaults) {
  const CancelFlag cancel{false};
  Script script{{Fault(FaultKind::Connect), Fault(FaultKind::Interrupted), Fault(FaultKind::TimedOut),
                 TransferFault(FaultKind::HttpStatus, "busy", 503, 0), TransferFault(FaultKind::HttpStatus, "x", 429)}};
  // The lambda holds script by reference, so the count lands in this object even if the callable
  // itself is copied.
  RunWithRetries(Quick, cancel, nullptr, [&] { script(); });
  // Five faults and then the attempt that succeeds, which stays below the eight that Quick allows.
  EXPECT_EQ(script.calls, 6);
}

TEST(RunWithRetries, RaisesPermanentFaultsAndOtherErrorsAtOnce) {
  const CancelFlag cancel{false};
  Script forbidden{{TransferFault(FaultKind::HttpStatus, "The game download server returned HTTP 403 for a.", 403)}};
  EXPECT_EQ(test::ErrorOf([&] { RunWithRetries(Quick, cancel, nullptr, [&] { forbidden(); }); }),
            "The game download server returned HTTP 403 for a.");
  EXPECT_EQ(forbidden.calls, 1);

  // An error from ThrowError instead of a TransferFault: it must pass through with its text
  // unchanged and without a second call, even under a policy that retries.
  int calls = 0;
  EXPECT_EQ(test::ErrorOf([&] {
              RunWithRetries(Quick, cancel, nullptr, [&] {
                ++calls;
                ThrowError("The release list signature is not valid.");
              });
            }),
            "The release list signature is not valid.");
  EXPECT_EQ(calls, 1);
}

TEST(RunWithRetries, WithoutRetriesEveryFaultEndsTheTransfer) {
  const CancelFlag cancel{false};
  // Connect would be retried under Quick, so the single call shows that NoRetries decides.
  Script script{{Fault(FaultKind::Connect, "Unable to reach the game download server (Windows error 12029).")}};
  EXPECT_EQ(test::ErrorOf([&] { RunWithRetries(NoRetries, cancel, nullptr, [&] { script(); }); }),
            "Unable to reach the game download server (Windows error 12029).");
  EXPECT_EQ(script.calls, 1);

  // The fresh attempt after a failed digest is part of retrying too, and NoRetries switches it
  // off.
  Script digest{{Fault(FaultKind::DigestMismatch)}};
  EXPECT_THROW(RunWithRetries(NoRetries, cancel, nullptr, [&] { digest(); }), TransferFault);
  EXPECT_EQ(digest.calls, 1);
}

TEST(RunWithRetries, AFailedDigestIsFetchedOnceMore) {
  const CancelFlag cancel{false};
  Script once{{Fault(FaultKind::DigestMismatch)}};
  RunWithRetries(Quick, cancel, nullptr, [&] { once(); });
  EXPECT_EQ(once.calls, 2);

  const char* text = "content/a.vpk failed SHA-256 verification. Try the update again.";
  // The interruption in between is retried as usual but does not renew the fresh attempt: the
  // first mismatch uses it up, so the second one, on call 3, ends the transfer with its own text.
  Script twice{{Fault(FaultKind::DigestMismatch, text), Fault(FaultKind::Interrupted),
                Fault(FaultKind::DigestMismatch, text)}};
  EXPECT_EQ(test::ErrorOf([&] { RunWithRetries(Quick, cancel, nullptr, [&] { twice(); }); }), text);
  EXPECT_EQ(twice.calls, 3);
}

TEST(RunWithRetries, GivesUpAfterTheLastAttempt) {
  const CancelFlag cancel{false};
  Script script;
  // More faults than the eight attempts, so the script cannot run out and succeed; what ends the
  // loop is the cap, and the last fault's text comes out.
  for (int i = 0; i < 20; ++i) script.faults.push_back(Fault(FaultKind::Interrupted, "The download was interrupted. Retry to continue."));
  EXPECT_EQ(test::ErrorOf([&] { RunWithRetries(Quick, cancel, nullptr, [&] { script(); }); }),
            "The download was interrupted. Retry to continue.");
  EXPECT_EQ(script.calls, 8);
}

// A transfer that gets further before each failure keeps its retries: the attempts count from the
// last progress. One that stops getting further still ends after the policy's attempts.
TEST(RunWithRetries, AttemptsCountFromTheLastProgress) {
  const CancelFlag cancel{false};
  TransferHeadway headway;
  int calls = 0;
  // 20 failures, each after 100 more bytes: far more than the 8 attempts of the policy.
  RunWithRetries(
      Quick, cancel, nullptr,
      [&] {
        headway.Reached(100 * static_cast<uint64_t>(++calls));
        if (calls <= 20) throw Fault(FaultKind::Interrupted);
      },
      &headway);
  EXPECT_EQ(calls, 21);

  // Progress for a while, then none: 8 attempts after the last byte that moved it.
  TransferHeadway stuck;
  calls = 0;
  EXPECT_EQ(test::ErrorOf([&] {
              RunWithRetries(
                  Quick, cancel, nullptr,
                  [&] {
                    ++calls;
                    stuck.Reached(100 * static_cast<uint64_t>(std::min(calls, 5)));
                    throw Fault(FaultKind::Interrupted, "The download was interrupted. Retry to continue.");
                  },
                  &stuck);
            }),
            "The download was interrupted. Retry to continue.");
  EXPECT_EQ(calls, 5 + 7);  // the fifth call moved it last; seven more attempts follow it
}

TEST(RunWithRetries, TheTimeBudgetCountsFromTheLastProgress) {
  const CancelFlag cancel{false};
  // A budget of 200 ms, attempts of 10 ms each getting further, for 300 ms in all: it keeps going.
  constexpr RetryPolicy ShortBudget{1000, 1ms, 1ms, 60000ms, 200ms};
  TransferHeadway headway;
  int calls = 0;
  RunWithRetries(
      ShortBudget, cancel, nullptr,
      [&] {
        std::this_thread::sleep_for(10ms);
        headway.Reached(static_cast<uint64_t>(++calls));
        if (calls <= 30) throw Fault(FaultKind::Interrupted);
      },
      &headway);
  EXPECT_EQ(calls, 31);

  // The same without progress ends once the budget is used up.
  calls = 0;
  EXPECT_THROW(RunWithRetries(ShortBudget, cancel, nullptr,
                              [&] {
                                std::this_thread::sleep_for(10ms);
                                ++calls;
                                throw Fault(FaultKind::Interrupted);
                              }),
               TransferFault);
  EXPECT_LE(calls, 21);
}

TEST(RunWithRetries, APauseEndsTheWaitAtOnce) {
  CancelFlag cancel{false};
  std::promise<void> failedOnce;
  int calls = 0;
  // launch::async is needed: a deferred task would not start until get(), and the wait on
  // failedOnce below would never return. Declared after the locals it captures, run is destroyed
  // first, and its destructor waits for the task, so they outlive it even when the test leaves
  // early.
  auto run = std::async(std::launch::async, [&] {
    return test::ErrorOf([&] {
      RunWithRetries(ProductRetryPolicy, cancel, nullptr, [&] {
        // Guarded because a second set_value on the same promise throws.
        if (calls++ == 0) failedOnce.set_value();
        throw TransferFault(FaultKind::HttpStatus, "busy", 503, 3600);  // waits the cap: 60 s
      });
    });
  });
  // Holds the pause back until the first attempt is under way; a flag raised earlier could end the
  // run with no attempt made, and calls would not be 1.
  failedOnce.get_future().wait();
  const auto pausedAt = std::chrono::steady_clock::now();
  cancel = true;
  EXPECT_EQ(run.get(), PausedMessage);
  EXPECT_LT(std::chrono::steady_clock::now() - pausedAt, 30s);  // far below the 60 s wait
  // Read after run.get(), when the task has finished, so a plain int is enough.
  EXPECT_EQ(calls, 1);
}

TEST(RunWithRetries, AStopEndsTheWaitWithTheStopMessage) {
  const CancelFlag cancel{false};
  std::atomic<bool> stop{false};
  std::promise<void> failedOnce;
  auto run = std::async(std::launch::async, [&] {
    return test::ErrorOf([&] {
      bool first = true;
      // The stop flag goes in as a pointer, nullptr in the other tests. Since cancel stays false
      // here, the message tells which of the two flags ended the run.
      RunWithRetries(ProductRetryPolicy, cancel, &stop, [&] {
        if (std::exchange(first, false)) failedOnce.set_value();
        throw TransferFault(FaultKind::HttpStatus, "busy", 503, 3600);
      });
    });
  });
  failedOnce.get_future().wait();
  stop = true;
  EXPECT_EQ(run.get(), StoppedMessage);
}

}  // namespace
}  // namespace vexa
