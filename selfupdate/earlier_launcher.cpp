/*
 * Blocks until a given process has ended, turning a bad id, a failed open and an unfinished wait
 * into separate errors.
 */
#include "selfupdate/earlier_launcher.h"

#include "core/errors.h"
#include "core/process.h"

namespace vexa {

void WaitForEarlierLauncher(uint32_t processId) { WaitForEarlierLauncher(processId, EarlierLauncherWaitMs); }

void WaitForEarlierLauncher(uint32_t processId, uint32_t timeoutMs) {
  // A process waiting for itself could only run into the time-out.
  if (processId == 0 || processId == CurrentProcessId()) ThrowError("Invalid launcher update process.");
  WinError error = 0;
  const UniqueHandle process = OpenProcessToWait(processId, error);
  if (!process) {
    // No such process any more: it has already ended.
    if (error == InvalidParameterError) return;
    ThrowWindowsErrorCode("Unable to wait for the earlier launcher process", error);
  }
  // Every outcome but Ended raises this, not just a time-out.
  if (WaitForProcess(process, timeoutMs) != WaitOutcome::Ended) {
    ThrowError("Close the earlier VEXA Launcher and try again.");
  }
}

}  // namespace vexa
