// The speed floor: a body that keeps below it for a whole window is given up, one that keeps up
// starts a new window each time.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "net/speed_floor.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

struct FloorCase {
  const char* name;
  SpeedFloorSetting setting;
  std::vector<std::pair<std::chrono::milliseconds, uint64_t>> reads;  // (time since start, bytes)
  size_t failsAt;  // index of the read that is refused; reads.size() for none
};

TEST(SpeedFloor, GivesUpOnlyAfterAWholeWindowBelowTheFloor) {
  const SpeedFloorSetting product = ProductSpeedFloor;
  EXPECT_EQ(product.window, 60s);
  EXPECT_EQ(product.bytesPerSecond, 1024u);
  const FloorCase cases[] = {
      {"fast", {1000ms, 1024}, {{100ms, 5000}, {1100ms, 5000}, {2200ms, 5000}}, 3},
      {"a trickle", {1000ms, 1024}, {{200ms, 10}, {600ms, 10}, {1000ms, 10}}, 2},
      {"exactly the floor", {1000ms, 1024}, {{500ms, 512}, {1000ms, 512}}, 2},
      {"one byte short", {1000ms, 1024}, {{500ms, 512}, {1000ms, 511}}, 1},
      {"a late burst within the window", {1000ms, 1024}, {{100ms, 1}, {900ms, 2000}, {1500ms, 1}}, 3},
      {"keeps up, then trickles", {1000ms, 1024}, {{1000ms, 2000}, {1500ms, 10}, {2000ms, 10}}, 2},
      {"judged over the time taken", {1000ms, 1024}, {{3000ms, 3000}}, 0},
      {"no floor", {0ms, 1024}, {{5000ms, 1}, {90000ms, 1}}, 2},
      {"product: a minute of 1000 B/s", ProductSpeedFloor, {{30s, 30000}, {60s, 30000}}, 1},
  };
  for (const FloorCase& c : cases) {
    const SpeedFloor::Clock::time_point start{};
    SpeedFloor floor(c.setting, start);
    size_t failed = c.reads.size();
    for (size_t i = 0; i < c.reads.size(); ++i) {
      if (!floor.Feed(start + c.reads[i].first, c.reads[i].second)) {
        failed = i;
        break;
      }
    }
    EXPECT_EQ(failed, c.failsAt) << c.name;
  }
}

}  // namespace
}  // namespace vexa
