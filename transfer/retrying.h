// Running one transfer under a retry policy: the loop, the waits between attempts and the one
// fresh attempt after a failed SHA-256 check. Platform-free (the standard clock and threads).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "core/types.h"
#include "transfer/layer.h"
#include "transfer/retry_policy.h"

namespace vexa {

// The longest step of a wait between attempts: a pause or stop ends the wait within it.
inline constexpr std::chrono::milliseconds RetryWaitStep{50};

// Runs attempt until it returns. A TransferFault that the policy calls transient is followed by
// a wait (RetryDelay, with a random draw of this thread's generator) and another attempt; a
// DigestMismatch by one immediate attempt more (the failed copy is gone, so it starts from
// scratch). Anything else, and a fault the policy gives up on, is raised unchanged. With
// NoRetries every failure is raised at once. attempt must resume from what earlier attempts
// left (PrepareFile and PrepareParallel do).
void RunWithRetries(const RetryPolicy& policy, const CancelFlag& cancel, const std::atomic<bool>* stop,
                    const std::function<void()>& attempt);

// Waits delay in steps of at most RetryWaitStep; raises the pause message as soon as cancel is
// set, else the stop message when stop is set.
void WaitBeforeRetry(std::chrono::milliseconds delay, const CancelFlag& cancel, const std::atomic<bool>* stop);

}  // namespace vexa
