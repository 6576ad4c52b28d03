// Which chunk maps the state folder keeps: only named ones on hand, the largest first under the cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kept_chunk_maps.h"

namespace vexa {
namespace {

ChunkIndexName Map(char digit, uint64_t size) { return ChunkIndexName{std::string(64, digit), size}; }

TEST(KeptChunkMaps, OnlyMapsBothNamedAndOnHandAreKept) {
  const std::vector<ChunkIndexName> named = {Map('1', 100), Map('2', 200), Map('3', 300)};
  const std::vector<ChunkIndexName> onHand = {Map('2', 200), Map('3', 300), Map('4', 400)};
  EXPECT_EQ(ChooseKeptChunkMaps(named, onHand, 10000), (std::vector<ChunkIndexName>{Map('3', 300), Map('2', 200)}));
  // The same digest under another size is another map.
  EXPECT_TRUE(ChooseKeptChunkMaps(std::vector{Map('5', 100)}, std::vector{Map('5', 101)}, 10000).empty());
  EXPECT_TRUE(ChooseKeptChunkMaps({}, onHand, 10000).empty());
  EXPECT_TRUE(ChooseKeptChunkMaps(named, {}, 10000).empty());
}

TEST(KeptChunkMaps, TheLargestFitFirstAndSmallerOnesFillWhatIsLeft) {
  const std::vector<ChunkIndexName> maps = {Map('a', 500), Map('b', 300), Map('c', 250), Map('d', 100), Map('e', 60)};
  // 500 fits, 300 does not (800 > 700), 250 does not either... 100 and 60 do: 660.
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 700),
            (std::vector<ChunkIndexName>{Map('a', 500), Map('d', 100), Map('e', 60)}));
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 1210).size(), 5u);  // exactly the total
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 1209).size(), 4u);
  EXPECT_TRUE(ChooseKeptChunkMaps(maps, maps, 59).empty());
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, MaxKeptChunkMapBytes).size(), 5u);
}

TEST(KeptChunkMaps, AMapNamedTwiceIsKeptOnceAndEqualSizesGoByDigest) {
  const std::vector<ChunkIndexName> named = {Map('b', 100), Map('a', 100), Map('b', 100), Map('c', 100)};
  EXPECT_EQ(ChooseKeptChunkMaps(named, named, 250), (std::vector<ChunkIndexName>{Map('a', 100), Map('b', 100)}));
}

}  // namespace
}  // namespace vexa
