#include "engine/transfer/scheduler.h"

#include <algorithm>

#include "engine/core/constants.h"
#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/transfer/buffer_pool.h"
#include "engine/transfer/download.h"
#include "engine/transfer/file_progress.h"
#include "engine/transfer/parallel_download.h"

namespace vexa {
namespace {

std::vector<FileProgress::File> ProgressFiles(const std::vector<FileUpdate>& updates) {
  std::vector<FileProgress::File> files;
  files.reserve(updates.size());
  for (const FileUpdate& update : updates) {
    files.push_back({update.localPath.filename().wstring(), update.entry->size});
  }
  return files;
}

DownloadProgress ProgressOf(FileProgress& progress, size_t index) {
  return [&progress, index](uint64_t position, uint64_t delta) {
    progress.ReportFileProgress(index, position, delta);
  };
}

}  // namespace

void SortLargestFirst(std::vector<size_t>& queue, const std::vector<FileUpdate>& updates) {
  std::stable_sort(queue.begin(), queue.end(), [&updates](size_t a, size_t b) {
    return updates[a].entry->size > updates[b].entry->size;
  });
}

void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const HttpClient& http, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback) {
  PrepareFiles(updates, resumeFolder, http, cancel, record, callback, RunWorkers);
}

void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const HttpClient& http, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback, const JobRunner& runJobs) {
  FileProgress progress(ProgressFiles(updates), record, callback);
  std::vector<std::byte> buffer(ReadBufferSize);
  std::vector<size_t> queue;

  // Large files one after the other, each with four range threads of its own, before the pool
  // starts: never more than four transfers at once.
  for (size_t i = 0; i < updates.size(); ++i) {
    CheckCancelled(cancel);
    const Entry& entry = *updates[i].entry;
    if (entry.size < ParallelThreshold) {
      queue.push_back(i);
      continue;
    }
    const std::filesystem::path recordPath = resumeFolder / ToWide(entry.path);
    if (PrepareParallel(updates[i].stagedPath, recordPath, entry, buffer, http, cancel,
                        ProgressOf(progress, i))) {
      progress.ReportFileProgress(i, entry.size, 0);
    } else {
      queue.push_back(i);  // the server ignores ranges: one stream from the finished prefix
    }
  }

  SortLargestFirst(queue, updates);
  // Each file has a buffer of its own while it runs; a finished file's buffer goes to the next
  // one. A fresh zero-filled 256 KiB block per file costs about as much as hashing a 64 KiB file.
  BufferPool buffers(ReadBufferSize);
  runJobs(queue.size(), cancel, [&](uint64_t job, const std::atomic<bool>& stop) {
    const size_t i = queue[job];
    const Entry& entry = *updates[i].entry;
    BufferPool::Lease fileBuffer = buffers.Take();
    PrepareFile(updates[i].stagedPath, entry, fileBuffer.span(), http, cancel, ProgressOf(progress, i), &stop);
    // Also covers a staged copy that an earlier run had already finished.
    progress.ReportFileProgress(i, entry.size, 0);
  });
}

}  // namespace vexa
