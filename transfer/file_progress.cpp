#include "transfer/file_progress.h"

#include <algorithm>

namespace vexa {

int32_t DownloadPercent(uint64_t prepared, uint64_t total) {
  return static_cast<int32_t>(prepared * 85 / std::max<uint64_t>(total, 1) + 10);
}

FileProgress::FileProgress(size_t count, uint64_t total, NameOf nameOf, Progress& record,
                           const ProgressCallback& callback)
    : nameOf_(std::move(nameOf)), total_(total), record_(record), callback_(callback), done_(count, 0) {}

void FileProgress::ReportFileProgress(size_t index, uint64_t position, uint64_t delta) {
  std::lock_guard lock(mutex_);
  // Unsigned arithmetic: the sum goes down when a file restarts from 0.
  prepared_ = prepared_ + position - done_[index];
  done_[index] = position;
  record_.downloadedBytes += delta;
  record_.status = DownloadingStatus;
  record_.file = nameOf_(index);
  // The bar never moves back, even when a file starts again from 0.
  record_.percent = std::max(record_.percent, DownloadPercent(prepared_, total_));
  if (callback_) callback_(record_);
}

uint64_t FileProgress::prepared() const {
  std::lock_guard lock(mutex_);
  return prepared_;
}

}  // namespace vexa
