// The resume record of a parallel download and the range layout it is checked against.
// Input: the file size (8 bytes, little-endian), the staged copy's length (8 bytes), then the
// record's text.
// Properties: the layout covers the file in four ordered ranges; accepted positions lie in their
// ranges and are backed by the staged copy; a parsed record writes back to text that reads as the
// same positions, and to the same bytes when the record was already written the launcher's way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/range_layout.h"
#include "transfer/resume_record.h"
#include "fuzz/fuzz_support.h"

namespace {

// Digits, commas and brackets only: the launcher's own compact form (JSON has no leading zeros).
bool IsCompactForm(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == '[' || c == ']')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  std::string_view input = fuzz::AsText(data, size);
  const uint64_t fileSize = fuzz::TakeUint64(input);
  const uint64_t stagedLength = fuzz::TakeUint64(input);

  const RangeBounds bounds = RangeBoundaries(fileSize);
  VEXA_CHECK(bounds[0] == 0 && bounds[RangeCount] == fileSize);
  for (int i = 0; i < RangeCount; ++i) {
    VEXA_CHECK(bounds[i] <= bounds[i + 1]);
    // Each range is a quarter of the file, give or take one byte.
    VEXA_CHECK(bounds[i + 1] - bounds[i] <= fileSize / RangeCount + 1);
  }
  const RangePositions fromLength = PositionsForLength(bounds, stagedLength);
  const uint64_t present = stagedLength < fileSize ? stagedLength : fileSize;
  VEXA_CHECK(BytesDone(bounds, fromLength) == present);
  VEXA_CHECK(FinishedPrefix(bounds, fromLength) == present);

  const std::optional<RangePositions> positions = ParseResumeRecord(input, bounds, stagedLength);
  if (!positions) return 0;
  VEXA_CHECK(input.size() <= MaxResumeRecordBytes);
  VEXA_CHECK(stagedLength <= fileSize);
  for (int i = 0; i < RangeCount; ++i) {
    VEXA_CHECK(bounds[i] <= (*positions)[i] && (*positions)[i] <= bounds[i + 1]);
    VEXA_CHECK((*positions)[i] == bounds[i] || (*positions)[i] <= stagedLength);
  }
  VEXA_CHECK(BytesDone(bounds, *positions) <= fileSize);
  VEXA_CHECK(FinishedPrefix(bounds, *positions) <= stagedLength || FinishedPrefix(bounds, *positions) == 0);

  const std::string written = FormatResumeRecord(*positions);
  VEXA_CHECK(ParseResumeRecord(written, bounds, stagedLength) == positions);
  if (IsCompactForm(input)) VEXA_CHECK(written == input);
  return 0;
}
