// How many threads check an installation: one per processor up to four, one on a spinning disk.
#include "engine/check_threads.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexa {
namespace {

TEST(CheckThreads, OnePerProcessorUpToFourAndOneOnADriveWithASeekPenalty) {
  struct Case {
    std::optional<bool> seekPenalty;
    unsigned processors;
    uint64_t threads;
  };
  const Case cases[] = {
      {std::nullopt, 0, 1},  // the platform cannot count its processors
      {std::nullopt, 1, 1}, {std::nullopt, 2, 2}, {std::nullopt, 4, 4}, {std::nullopt, 16, 4},
      {false, 3, 3},         {false, 64, 4},
      {true, 1, 1},          {true, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckThreadCount(c.seekPenalty, c.processors), c.threads)
        << "seek penalty " << (c.seekPenalty ? (*c.seekPenalty ? "yes" : "no") : "unknown") << ", "
        << c.processors << " processors";
  }
}

}  // namespace
}  // namespace vexa
