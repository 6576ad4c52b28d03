#include "engine/free_space.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "core/byte_size.h"
#include "core/errors.h"
#include "core/text.h"
#include "transfer/range_layout.h"
#include "transfer/resume_record.h"
#include "transfer/scheduler.h"

namespace vexa {
namespace {

// The bytes of one file already in staging. A copy that a single stream wrote holds its first
// bytes without a gap; a copy that four ranges fill holds what its resume record claims, however
// long the file is (the gaps between the ranges take no room on a sparse file system, and the
// ranges fill them later).
uint64_t StagedBytes(const FileUpdate& update, const std::filesystem::path& resumeFolder) {
  const uint64_t size = update.entry->size;
  const std::filesystem::path stagedPath = update.stagedPath;
  if (!std::filesystem::is_regular_file(std::filesystem::status(stagedPath))) return 0;
  const uint64_t length = std::filesystem::file_size(stagedPath);
  if (size >= ParallelThreshold) {
    const std::filesystem::path recordPath = resumeFolder / ToWide(update.entry->path);
    if (std::filesystem::exists(std::filesystem::status(recordPath))) {
      // An invalid record makes the download start over.
      const RangeBounds bounds = RangeBoundaries(size);
      const std::optional<RangePositions> positions = ReadResumeRecord(recordPath, bounds, length);
      return positions ? BytesDone(bounds, *positions) : 0;
    }
  }
  return std::min(length, size);
}

}  // namespace

uint64_t BytesStillToFetch(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder) {
  uint64_t needed = 0;
  for (const FileUpdate& update : updates) needed += update.entry->size - StagedBytes(update, resumeFolder);
  return needed;
}

void CheckFreeSpace(uint64_t needed, std::optional<uint64_t> available) {
  if (!available || needed <= *available) return;
  ThrowError("Not enough free disk space: " + ToUtf8(FormatByteSize(needed - *available)) + " more is needed.");
}

}  // namespace vexa
