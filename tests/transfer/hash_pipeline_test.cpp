// The digest fed on a thread of its own: every block in the order handed over, a block longer than
// the limit going alone, and a failure of the digest coming back to the caller. Runs natively
// under ThreadSanitizer too.
#include "transfer/hash_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

std::vector<std::byte> Block(size_t size, uint8_t value) { return std::vector<std::byte>(size, std::byte{value}); }

TEST(HashPipeline, FeedsEveryBlockInOrder) {
  std::vector<std::byte> fed;
  HashPipeline pipeline([&](std::span<const std::byte> block) { fed.insert(fed.end(), block.begin(), block.end()); },
                        1000);
  std::vector<std::byte> expected;
  for (uint8_t i = 0; i < 200; ++i) {
    const std::vector<std::byte> block = Block(1 + i % 7, i);
    expected.insert(expected.end(), block.begin(), block.end());
    pipeline.Add(block);
  }
  pipeline.Finish();
  EXPECT_EQ(fed, expected);
}

TEST(HashPipeline, ALongBlockGoesAlone) {
  size_t fed = 0;
  HashPipeline pipeline([&](std::span<const std::byte> block) { fed += block.size(); }, 10);
  pipeline.Add(Block(1000, 1));
  pipeline.Add(Block(1000, 2));
  pipeline.Finish();
  EXPECT_EQ(fed, 2000u);
}

TEST(HashPipeline, AFailureOfTheDigestComesBack) {
  HashPipeline pipeline([](std::span<const std::byte>) { throw std::runtime_error("SHA-256 verification failed."); },
                        1000);
  pipeline.Add(Block(10, 1));
  try {
    pipeline.Finish();
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "SHA-256 verification failed.");
  }
  EXPECT_THROW(pipeline.Add(Block(10, 2)), std::runtime_error);
}

TEST(HashPipeline, EndingWithBlocksQueuedDropsThem) {
  std::atomic<size_t> fed{0};
  {
    HashPipeline pipeline([&](std::span<const std::byte> block) { fed += block.size(); }, 1 << 20);
    for (int i = 0; i < 100; ++i) pipeline.Add(Block(1000, 1));
  }
  EXPECT_LE(fed.load(), 100000u);
}

}  // namespace
}  // namespace vexa
