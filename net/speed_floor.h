// The lowest speed a response body may keep up: a body that delivers less than the floor over a
// whole window is given up as a time-out. Platform-free; the clock is the caller's.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/layer.h"

namespace vexa {

struct SpeedFloorSetting {
  std::chrono::milliseconds window{0};  // 0: no floor
  uint64_t bytesPerSecond = 0;

  bool enabled() const { return window.count() > 0 && bytesPerSecond > 0; }
};

// What the launcher asks of a transfer when resilient transfers are built in: 1 KiB/s over 60 s.
inline constexpr SpeedFloorSetting ProductSpeedFloor{std::chrono::seconds(60), 1024};

class SpeedFloor {
 public:
  using Clock = std::chrono::steady_clock;

  // The first window starts at start (when the answer's headers arrived).
  SpeedFloor(SpeedFloorSetting setting, Clock::time_point start) : setting_(setting), windowStart_(start) {}

  bool enabled() const { return setting_.enabled(); }

  // Counts bytes that arrived at now. False once a window has passed that received fewer bytes
  // than the floor over its length; a window that received enough starts the next one.
  bool Feed(Clock::time_point now, uint64_t bytes);

 private:
  SpeedFloorSetting setting_;
  Clock::time_point windowStart_;
  uint64_t bytes_ = 0;
};

}  // namespace vexa
