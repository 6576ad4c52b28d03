// Turns the bytes that the checking threads have hashed into "Checking game files…" records.
// Platform-free.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/types.h"
#include "engine/layer.h"

namespace vexa {

inline constexpr wchar_t CheckingStatus[] = L"Checking game files\u2026";

// Overall percentage for checked of total bytes: 0..10, the divisor never below 1.
int32_t CheckPercent(uint64_t checked, uint64_t total);

class CheckProgress {
 public:
  // total: the release's bytes. The record and callback belong to the caller and must outlive
  // this object.
  CheckProgress(uint64_t total, Progress& record, const ProgressCallback& callback);
  CheckProgress(const CheckProgress&) = delete;
  CheckProgress& operator=(const CheckProgress&) = delete;

  // bytes more of the file named name (its last path component) are checked; 0 announces the
  // file. The record names that file and shows every byte checked so far by any thread, so its
  // percentage only moves forward. Runs the callback under the progress lock.
  void Advance(std::wstring_view name, uint64_t bytes);

 private:
  const uint64_t total_;
  std::mutex mutex_;  // guards checked_, the record and the callback call
  uint64_t checked_ = 0;
  Progress& record_;
  const ProgressCallback& callback_;
};

}  // namespace vexa
