// Which chunk maps the state folder keeps: only named ones on hand, the largest first under the cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kept_chunk_maps.h"

namespace vexa {
namespace {

ChunkIndexName KeptMap(char digit, uint64_t size) { return ChunkIndexName{std::string(64, digit), size}; }

TEST(KeptChunkMaps, OnlyMapsBothNamedAndOnHandAreKept) {
  const std::vector<ChunkIndexName> named = {KeptMap('1', 100), KeptMap('2', 200), KeptMap('3', 300)};
  const std::vector<ChunkIndexName> onHand = {KeptMap('2', 200), KeptMap('3', 300), KeptMap('4', 400)};
  EXPECT_EQ(ChooseKeptChunkMaps(named, onHand, 10000), (std::vector<ChunkIndexName>{KeptMap('3', 300), KeptMap('2', 200)}));
  // The same digest under another size is another map.
  EXPECT_TRUE(ChooseKeptChunkMaps(std::vector{KeptMap('5', 100)}, std::vector{KeptMap('5', 101)}, 10000).empty());
  EXPECT_TRUE(ChooseKeptChunkMaps({}, onHand, 10000).empty());
  EXPECT_TRUE(ChooseKeptChunkMaps(named, {}, 10000).empty());
}

TEST(KeptChunkMaps, TheLargestFitFirstAndSmallerOnesFillWhatIsLeft) {
  const std::vector<ChunkIndexName> maps = {KeptMap('a', 500), KeptMap('b', 300), KeptMap('c', 250), KeptMap('d', 100), KeptMap('e', 60)};
  // 500 fits, 300 does not (800 > 700), 250 does not either... 100 and 60 do: 660.
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 700),
            (std::vector<ChunkIndexName>{KeptMap('a', 500), KeptMap('d', 100), KeptMap('e', 60)}));
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 1210).size(), 5u);  // exactly the total
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, 1209).size(), 4u);
  EXPECT_TRUE(ChooseKeptChunkMaps(maps, maps, 59).empty());
  EXPECT_EQ(ChooseKeptChunkMaps(maps, maps, MaxKeptChunkMapBytes).size(), 5u);
}

TEST(KeptChunkMaps, AMapNamedTwiceIsKeptOnceAndEqualSizesGoByDigest) {
  const std::vector<ChunkIndexName> named = {KeptMap('b', 100), KeptMap('a', 100), KeptMap('b', 100), KeptMap('c', 100)};
  EXPECT_EQ(ChooseKeptChunkMaps(named, named, 250), (std::vector<ChunkIndexName>{KeptMap('a', 100), KeptMap('b', 100)}));
}

}  // namespace
}  // namespace vexa
