/*
 * Adds the bytes reported by several threads into one total and hands the caller's record on under
 * a lock.
 */
#include "engine/check_progress.h"

#include <algorithm>

namespace vexa {

int32_t CheckPercent(uint64_t checked, uint64_t total) {
  // Multiplying before dividing keeps the fraction: 50 of 200 bytes gives 500 / 200 = 2.
  return static_cast<int32_t>(checked * 10 / std::max<uint64_t>(total, 1));
}

CheckProgress::CheckProgress(uint64_t total, Progress& record, const ProgressCallback& callback)
    : total_(total), record_(record), callback_(callback) {}

void CheckProgress::Advance(std::wstring_view name, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  checked_ += bytes;
  record_.status = CheckingStatus;
  record_.file = name;
  record_.percent = CheckPercent(checked_, total_);
  if (callback_) callback_(record_);
}

}  // namespace vexa
