// The resume record of a parallel download: the four range positions as a compact JSON array,
// for example [0,16777216,33554432,50331648], kept beside the staging folder under ".ranges".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/layer.h"
#include "transfer/range_layout.h"

namespace vexa {

// When a parallel download also writes its record while it runs (it always does when it stops):
// once everyBytes more bytes arrived or every has passed since the last record, whichever comes
// first. Zero for both: only when it stops.
struct RecordSchedule {
  uint64_t everyBytes = 0;
  std::chrono::milliseconds every{0};

  bool periodic() const { return everyBytes > 0 || every.count() > 0; }
};

// Every 8 MiB or 2 s, as launchers built with resilient transfers record.
inline constexpr RecordSchedule PeriodicRecord{8 * 1024 * 1024, std::chrono::seconds(2)};

// Records longer than this are ignored.
inline constexpr size_t MaxResumeRecordBytes = 1024;

// The positions the text records, or none unless every rule holds: at most 1,024 bytes, a
// staged copy no longer than the file, a JSON array of exactly four unsigned integers, each
// within its range, and each one above its range's start backed by the staged copy's length.
// Malformed text gives none, never an error. Platform-free.
std::optional<RangePositions> ParseResumeRecord(std::string_view text, const RangeBounds& bounds,
                                                uint64_t stagedLength);

// "[p0,p1,p2,p3]": no spaces, no line break.
std::string FormatResumeRecord(const RangePositions& positions);

// Reads and checks the record at path. None when it is missing, not a regular file, too long,
// unreadable or invalid; a status failure other than "not found" raises the file-system error.
std::optional<RangePositions> ReadResumeRecord(const std::filesystem::path& path,
                                               const RangeBounds& bounds, uint64_t stagedLength);

// Replaces the record through the atomic writer, so a reader never sees half of it.
void WriteResumeRecord(const std::filesystem::path& path, const RangePositions& positions);

}  // namespace vexa
