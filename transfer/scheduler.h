// Download scheduling: leaves a verified staged copy of every file of an update list, large
// files as four parallel ranges one after the other, then the rest on the worker pool, largest
// first, with all byte counts turned into one progress record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/state_paths.h"  // ParallelThreshold
#include "core/types.h"
#include "transfer/delta_download.h"
#include "transfer/file_update.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/resilience.h"
#include "transfer/worker_pool.h"

namespace vexa {

// Orders pool jobs by file size, largest first (equal sizes keep their list order).
void SortLargestFirst(std::vector<size_t>& queue, const std::vector<FileUpdate>& updates);

// Returns when every listed file has a verified staged copy; the first failure of any transfer
// (pause included) is raised unchanged and stops the others. files: where they are fetched
// from. resumeFolder: the staging folder's ".ranges" folder. record: the running Synchronize's
// progress record, updated in place; callback: called under the progress lock after each change
// (may be empty).
// At most four transfers run at once. A file whose entry names a chunk index (and has no
// four-range resume record) is first tried as a chunked update (PrepareDelta), one file at a time
// before the pool starts, unless chunked.enabled is off; when that gives up, the file is
// downloaded as any other.
void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const ReleaseFiles& files, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback, const ChunkedUpdates& chunked = {});

// The same, with the pool's jobs handed to runJobs instead of RunWorkers, and each file fetched
// under the resilience's retry policy (RunWithRetries: a failed attempt resumes from what it
// staged) with its parallel downloads recording on its schedule.
void PrepareFiles(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder,
                  const ReleaseFiles& files, const CancelFlag& cancel, Progress& record,
                  const ProgressCallback& callback, const JobRunner& runJobs, const ChunkedUpdates& chunked = {},
                  const TransferResilience& resilience = {});


}  // namespace vexa
