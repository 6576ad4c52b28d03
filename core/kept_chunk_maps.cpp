#include "core/kept_chunk_maps.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

namespace vexa {
namespace {

bool LargestFirst(const ChunkIndexName& a, const ChunkIndexName& b) {
  return std::tie(b.size, a.sha256) < std::tie(a.size, b.sha256);
}

bool SameMap(const ChunkIndexName& a, const ChunkIndexName& b) { return a == b; }

std::vector<ChunkIndexName> Sorted(std::span<const ChunkIndexName> names) {
  std::vector<ChunkIndexName> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end(), LargestFirst);
  sorted.erase(std::unique(sorted.begin(), sorted.end(), SameMap), sorted.end());
  return sorted;
}

}  // namespace

std::vector<ChunkIndexName> ChooseKeptChunkMaps(std::span<const ChunkIndexName> named,
                                                std::span<const ChunkIndexName> available, uint64_t cap) {
  const std::vector<ChunkIndexName> wanted = Sorted(named);
  const std::vector<ChunkIndexName> onHand = Sorted(available);
  std::vector<ChunkIndexName> both;
  std::set_intersection(wanted.begin(), wanted.end(), onHand.begin(), onHand.end(), std::back_inserter(both),
                        LargestFirst);
  std::vector<ChunkIndexName> kept;
  uint64_t total = 0;
  for (ChunkIndexName& name : both) {
    if (name.size > cap - total) continue;
    total += name.size;
    kept.push_back(std::move(name));
  }
  return kept;
}

}  // namespace vexa
