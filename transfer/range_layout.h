// How a file is split into four byte ranges, and what its range positions add up to.
// Platform-free.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "transfer/layer.h"

namespace vexa {

inline constexpr int RangeCount = 4;

// Where each range starts, and the file size last: range i covers the bytes from bounds[i] up
// to (not including) bounds[i + 1]. bounds[0] is 0 and bounds[4] the file size.
using RangeBounds = std::array<uint64_t, RangeCount + 1>;

// How far each range has got: bounds[i] <= positions[i] <= bounds[i + 1], and range i is
// complete when its position has reached the start of the next one.
using RangePositions = std::array<uint64_t, RangeCount>;

// Range i starts at size * i / 4, computed without overflowing for any 64-bit size.
constexpr RangeBounds RangeBoundaries(uint64_t size) {
  RangeBounds bounds{};
  const uint64_t quarter = size / RangeCount;
  const uint64_t rest = size % RangeCount;
  for (int i = 0; i <= RangeCount; ++i) {
    bounds[i] = quarter * static_cast<uint64_t>(i) + rest * static_cast<uint64_t>(i) / RangeCount;
  }
  return bounds;
}

// Every range at its beginning.
constexpr RangePositions RangeStarts(const RangeBounds& bounds) {
  RangePositions positions{};
  for (int i = 0; i < RangeCount; ++i) positions[i] = bounds[i];
  return positions;
}

// A staged copy of the given length (one that a single stream wrote from the start) counts as
// finished ranges up to that length and one range resumed there.
constexpr RangePositions PositionsForLength(const RangeBounds& bounds, uint64_t length) {
  RangePositions positions{};
  for (int i = 0; i < RangeCount; ++i) positions[i] = std::clamp(length, bounds[i], bounds[i + 1]);
  return positions;
}

// The bytes the four ranges have written: each position less its range's start, added up.
constexpr uint64_t BytesDone(const RangeBounds& bounds, const RangePositions& positions) {
  uint64_t done = 0;
  for (int i = 0; i < RangeCount; ++i) done += positions[i] - bounds[i];
  return done;
}

// The end of the prefix that is certainly present: the position of the first unfinished range
// (the last range's position when all are complete).
constexpr uint64_t FinishedPrefix(const RangeBounds& bounds, const RangePositions& positions) {
  for (int i = 0; i < RangeCount - 1; ++i) {
    if (positions[i] != bounds[i + 1]) return positions[i];
  }
  return positions[RangeCount - 1];
}

}  // namespace vexa
