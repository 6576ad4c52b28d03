// Thin wrappers over the Windows calls that only the launcher self-update uses. Each wraps one
// platform operation and returns the Windows error number (0 on success); the callers decide
// what a failure means. Free of <windows.h>.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/file_system.h"
#include "core/unique_handle.h"
#include "selfupdate/layer.h"

namespace vexa {

// Creates one folder; fails when it exists already or its parent is missing.
WinError CreateSingleFolder(const std::filesystem::path& folder);

// Copies a file; fails when the target exists already.
WinError CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's 64-bit milliseconds-since-start counter.
uint64_t MillisecondsSinceStart();

}  // namespace vexa
