// The records that cross between the engine and its callers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vexa {

// Set by the caller to pause; the engine only reads it.
using CancelFlag = std::atomic<bool>;

struct Progress {
  std::wstring status;   // one of the fixed phase texts
  std::wstring file;     // the detail line
  int32_t percent = 0;   // 0..100, placed by the table in core/progress_scale.h
  uint64_t downloadedBytes = 0;
};

// May be empty; the engine tests it before every call.
using ProgressCallback = std::function<void(const Progress&)>;

// Bytes of one file hashed so far. May be empty.
using HashProgress = std::function<void(uint64_t)>;

// (position, delta): bytes of the file now present, bytes just written.
using DownloadProgress = std::function<void(uint64_t, uint64_t)>;

struct UpdateResult {
  std::wstring version;
  uint64_t updatedFiles = 0;
  uint64_t downloadedBytes = 0;
  bool launcherUpdateStarted = false;
};

enum class UpdateMode : int {
  GameOnly = 0,
  LauncherThenGame = 1,
  LauncherOnly = 2,
};

}  // namespace vexa
