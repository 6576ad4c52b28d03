#include "core/phase_progress.h"

#include <algorithm>

namespace vexa {

PhaseProgress::PhaseProgress(const wchar_t* status, PercentBand band, uint64_t total, Progress& record,
                             const ProgressCallback& callback)
    : status_(status), band_(band), total_(total), record_(record), callback_(callback) {}

void PhaseProgress::Advance(std::wstring_view file, uint64_t change, uint64_t received) {
  std::lock_guard lock(mutex_);
  done_ += change;
  record_.status = status_;
  record_.file = file;
  record_.downloadedBytes += received;
  // The bar never moves back, even when a file starts again from 0.
  record_.percent = std::max(record_.percent, band_.At(done_, total_));
  if (callback_) callback_(record_);
}

}  // namespace vexa
