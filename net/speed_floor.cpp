/*
 * Measures a body's speed over back-to-back windows, judging one only when a call comes after its
 * length has passed.
 */
#include "net/speed_floor.h"

namespace vexa {

bool SpeedFloor::Feed(Clock::time_point now, uint64_t bytes) {
  if (!setting_.enabled()) return true;
  bytes_ += bytes;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_);
  if (elapsed < setting_.window) return true;
  // Scales with the real elapsed time: 90 s at 1024 bytes/s require 92160 bytes.
  const uint64_t required = setting_.bytesPerSecond * static_cast<uint64_t>(elapsed.count()) / 1000;
  if (bytes_ < required) return false;
  windowStart_ = now;
  bytes_ = 0;
  return true;
}

}  // namespace vexa
