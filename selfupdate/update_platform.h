// Thin wrappers over the Windows calls that only the launcher self-update uses. Each wraps one
// platform operation and returns the Windows error number (0 on success); the callers decide
// what a failure means. Free of <windows.h>.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/file_system.h"
#include "engine/unique_handle.h"

namespace vexa {

// Creates one folder; fails when it exists already or its parent is missing.
WinError CreateSingleFolder(const std::filesystem::path& folder);

// Copies a file; fails when the target exists already.
WinError CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's 64-bit milliseconds-since-start counter.
uint64_t MillisecondsSinceStart();

// Opens a process with the right to wait for it and nothing else.
UniqueHandle OpenProcessToWait(uint32_t processId, WinError& error);

enum class WaitOutcome { Ended, TimedOut, Failed };
WaitOutcome WaitForProcess(const UniqueHandle& process, uint32_t timeoutMs);

inline constexpr WinError InvalidParameterError = 87;

}  // namespace vexa
