#include "transfer/file_progress.h"

namespace vexa {

FileProgress::FileProgress(size_t count, uint64_t total, NameOf nameOf, Progress& record,
                           const ProgressCallback& callback)
    : nameOf_(std::move(nameOf)),
      done_(count, 0),
      phase_(DownloadingStatus, DownloadingBand, total, record, callback) {}

void FileProgress::ReportFileProgress(size_t index, uint64_t position, uint64_t delta) {
  // Unsigned arithmetic: the change wraps, and the sum goes down, when a file restarts from 0.
  const uint64_t change = position - done_[index];
  done_[index] = position;
  phase_.Advance(nameOf_(index), change, delta);
}

}  // namespace vexa
