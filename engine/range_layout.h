// How a file is split into four byte ranges, and what its range positions add up to.
// Platform-free.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vexa {

inline constexpr int RangeCount = 4;

// b0 = 0, bi = S*i/4, b4 = S. Range i covers [bi, bi+1).
using RangeBounds = std::array<uint64_t, RangeCount + 1>;

// Position pi of each range, bi <= pi <= bi+1; range i is complete when pi == bi+1.
using RangePositions = std::array<uint64_t, RangeCount>;

// S*i/4 in 64-bit integer arithmetic, computed without overflowing for any size.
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

// A staged copy of length c counts as finished ranges up to c and one range resumed at c.
constexpr RangePositions PositionsForLength(const RangeBounds& bounds, uint64_t length) {
  RangePositions positions{};
  for (int i = 0; i < RangeCount; ++i) positions[i] = std::clamp(length, bounds[i], bounds[i + 1]);
  return positions;
}

// (p0 + p1 + p2 + p3) - (b0 + b1 + b2 + b3).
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
