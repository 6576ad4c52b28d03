// Running one transfer under a retry policy: the loop, the waits between attempts and the one
// fresh attempt after a failed SHA-256 check. Platform-free (the standard clock and threads).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/types.h"
#include "transfer/layer.h"
#include "transfer/retry_policy.h"

namespace vexa {

// The longest step of a wait between attempts: a pause or stop ends the wait within it.
inline constexpr std::chrono::milliseconds RetryWaitStep{50};

// How far one transfer has got over all its attempts: the furthest position they reported (bytes
// of the file staged), and when it last moved. Any thread may report.
class TransferHeadway {
 public:
  TransferHeadway();
  void Reached(uint64_t position);
  uint64_t furthest() const { return furthest_.load(); }
  std::chrono::steady_clock::time_point lastMoved() const;

 private:
  std::atomic<uint64_t> furthest_{0};
  std::atomic<std::chrono::steady_clock::rep> lastMoved_;
};

// Runs attempt until it returns. A TransferFault that the policy calls transient is followed by
// a wait (RetryDelay, with a random draw of this thread's generator) and another attempt; a
// DigestMismatch by one immediate attempt more (the failed copy is gone, so it starts from
// scratch). Anything else, and a fault the policy gives up on, is raised unchanged. With
// NoRetries every failure is raised at once. attempt must resume from what earlier attempts
// left (PrepareFile and PrepareParallel do).
// With a headway that the attempts report to, the policy's attempts and time count from the
// last progress instead of the first attempt: a failure after the transfer got further than at
// the failure before counts as the first, and the time budget runs from when it last moved, so
// a transfer that keeps progressing keeps its retries.
void RunWithRetries(const RetryPolicy& policy, const CancelFlag& cancel, const std::atomic<bool>* stop,
                    const std::function<void()>& attempt, const TransferHeadway* headway = nullptr);

// Waits delay in steps of at most RetryWaitStep; raises the pause message as soon as cancel is
// set, else the stop message when stop is set.
void WaitBeforeRetry(std::chrono::milliseconds delay, const CancelFlag& cancel, const std::atomic<bool>* stop);

}  // namespace vexa
