// Starting other programs and waiting for them: the launcher's only process calls.
// Free of <windows.h>; the calls themselves are in process_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/unique_handle.h"

namespace vexa {

// Starts exe with each argument in double quotes (nothing escaped: callers pass only values
// without double quotes and without a final backslash), with exe's folder as the current
// folder and no handle inheritance. The caller owns the returned process handle; the thread
// handle is closed at once. Raises "Unable to start " + exe's file name + Windows error.
UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments);

// Opens a process with the right to wait for it and nothing else.
UniqueHandle OpenProcessToWait(uint32_t processId, WinError& error);

// A wait that ends only when the process does.
inline constexpr uint32_t WaitWithoutLimit = 0xFFFFFFFF;

enum class WaitOutcome { Ended, TimedOut, Failed };
WaitOutcome WaitForProcess(const UniqueHandle& process, uint32_t timeoutMs);

// The exit code of an ended process; 1 when it cannot be read.
uint32_t ProcessExitCode(const UniqueHandle& process);

uint32_t CurrentProcessId();

// Windows error 87: OpenProcessToWait gives it for a process id that no longer exists.
inline constexpr WinError InvalidParameterError = 87;

}  // namespace vexa
