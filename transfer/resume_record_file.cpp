// The resume record on disk: read with the checks of ParseResumeRecord, replaced atomically.
#include <fstream>

#include "core/state_files.h"
#include "transfer/resume_record.h"

namespace vexa {

std::optional<RangePositions> ReadResumeRecord(const std::filesystem::path& path,
                                               const RangeBounds& bounds, uint64_t stagedLength) {
  if (!std::filesystem::is_regular_file(std::filesystem::status(path))) return std::nullopt;
  if (std::filesystem::file_size(path) > MaxResumeRecordBytes) return std::nullopt;

  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read one byte past the limit so that a record that grew after the size query is refused too.
  char block[MaxResumeRecordBytes + 1];
  in.read(block, sizeof(block));
  if (in.bad()) return std::nullopt;
  return ParseResumeRecord(std::string_view(block, static_cast<size_t>(in.gcount())), bounds,
                           stagedLength);
}

void WriteResumeRecord(const std::filesystem::path& path, const RangePositions& positions) {
  WriteFileAtomically(path, FormatResumeRecord(positions));
}

}  // namespace vexa
