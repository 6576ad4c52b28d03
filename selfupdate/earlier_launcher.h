// Waiting for the launcher process that started this one to end, before its executable or
// folder is touched.
#pragma once

#include <cstdint>

#include "selfupdate/layer.h"

namespace vexa {

// How long a hand-off process waits for its predecessor.
inline constexpr uint32_t EarlierLauncherWaitMs = 30000;

// Returns once the process has ended (at once when it already has). Raises "Invalid launcher
// update process." for id 0 or the caller's own id, "Unable to wait for the earlier launcher
// process" + Windows error when it cannot be opened, and "Close the earlier VEXA Launcher and
// try again." when it is still running after 30 seconds.
void WaitForEarlierLauncher(uint32_t processId);

// The same with the length of the wait given.
void WaitForEarlierLauncher(uint32_t processId, uint32_t timeoutMs);

}  // namespace vexa
