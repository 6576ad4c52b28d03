// The delta planner: which runs of a new file are copied from local files and which are fetched,
// how fetched runs are joined, bridged and split into requests, when the whole file is cheaper,
// and where an interrupted build resumes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "transfer/delta_plan.h"

namespace vexa {
namespace {

ChunkDigest DigestOf(char name) {
  ChunkDigest digest{};
  digest.fill(static_cast<uint8_t>(name));
  return digest;
}

// A new file whose chunks are named by letters; the lengths are chosen per case.
ChunkIndex NewFile(const std::string& names, const std::vector<uint32_t>& lengths) {
  ChunkIndex index;
  index.parameters = DefaultChunkerParameters;
  for (size_t i = 0; i < names.size(); ++i) {
    index.chunks.push_back({lengths[i], DigestOf(names[i])});
    index.fileSize += lengths[i];
  }
  return index;
}

struct Held {
  char name;
  LocalChunk where;
};

LocalChunks Local(const std::vector<Held>& held) {
  LocalChunks chunks;
  for (const Held& chunk : held) chunks.Add(DigestOf(chunk.name), chunk.where);
  return chunks;
}

DeltaStep Fetch(size_t first, size_t count, uint64_t start, uint64_t end) {
  return DeltaStep{true, first, count, start, end, 0, 0};
}

DeltaStep Copy(size_t first, size_t count, uint64_t start, uint64_t end, uint32_t source, uint64_t offset) {
  return DeltaStep{false, first, count, start, end, source, offset};
}

// Small figures so the fixtures stay readable: runs of local chunks of up to 10 bytes between two
// fetched runs are fetched too, a request asks for at most 100 bytes.
constexpr DeltaOptions SmallOptions{10, 100, 0.5};

struct PlanCase {
  const char* what;
  std::string names;
  std::vector<uint32_t> lengths;
  std::vector<Held> local;
  std::vector<DeltaStep> steps;
  uint64_t fetched;
  size_t requests;
};

class DeltaPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(DeltaPlanTable, StepsCoverTheFileInOrder) {
  const PlanCase& c = GetParam();
  const ChunkIndex file = NewFile(c.names, c.lengths);
  const std::optional<DeltaPlan> plan = PlanDelta(file, Local(c.local), SmallOptions);
  ASSERT_TRUE(plan) << c.what;
  EXPECT_EQ(plan->steps, c.steps) << c.what;
  EXPECT_EQ(plan->fetchedBytes, c.fetched) << c.what;
  EXPECT_EQ(plan->copiedBytes, file.fileSize - c.fetched) << c.what;
  EXPECT_EQ(plan->requests, c.requests) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaPlanTable,
    testing::Values(
        PlanCase{"unchanged: one copy", "abc", {20, 20, 20},
                 {{'a', {0, 0, 20}}, {'b', {0, 20, 20}}, {'c', {0, 40, 20}}},
                 {Copy(0, 3, 0, 60, 0, 0)}, 0, 0},
        PlanCase{"one chunk rewritten in the middle", "aXc", {20, 20, 20},
                 {{'a', {0, 0, 20}}, {'c', {0, 40, 20}}},
                 {Copy(0, 1, 0, 20, 0, 0), Fetch(1, 1, 20, 40), Copy(2, 1, 40, 60, 0, 40)}, 20, 1},
        PlanCase{"a short local run between two fetched runs is fetched with them", "aXbYcdef",
                 {30, 12, 10, 12, 30, 30, 30, 30},
                 {{'a', {0, 0, 30}}, {'b', {0, 42, 10}}, {'c', {0, 64, 30}}, {'d', {0, 94, 30}},
                  {'e', {0, 124, 30}}, {'f', {0, 154, 30}}},
                 {Copy(0, 1, 0, 30, 0, 0), Fetch(1, 3, 30, 64), Copy(4, 4, 64, 184, 0, 64)}, 34, 1},
        PlanCase{"a longer local run keeps two requests", "aXbcYdefgh", {30, 10, 6, 6, 10, 30, 30, 30, 30, 30},
                 {{'a', {0, 0, 30}}, {'b', {0, 40, 6}}, {'c', {0, 46, 6}}, {'d', {0, 62, 30}},
                  {'e', {0, 92, 30}}, {'f', {0, 122, 30}}, {'g', {0, 152, 30}}, {'h', {0, 182, 30}}},
                 {Copy(0, 1, 0, 30, 0, 0), Fetch(1, 1, 30, 40), Copy(2, 2, 40, 52, 0, 40), Fetch(4, 1, 52, 62),
                  Copy(5, 5, 62, 212, 0, 62)},
                 20, 2},
        PlanCase{"a short leading local run is copied", "aXbcdef", {5, 10, 30, 30, 30, 30, 30},
                 {{'a', {0, 0, 5}}, {'b', {0, 15, 30}}, {'c', {0, 45, 30}}, {'d', {0, 75, 30}},
                  {'e', {0, 105, 30}}, {'f', {0, 135, 30}}},
                 {Copy(0, 1, 0, 5, 0, 0), Fetch(1, 1, 5, 15), Copy(2, 5, 15, 165, 0, 15)}, 10, 1},
        PlanCase{"chunks of two local files, or apart in one, are separate copies", "abcd", {20, 20, 20, 20},
                 {{'a', {0, 0, 20}}, {'b', {1, 0, 20}}, {'c', {1, 100, 20}}, {'d', {1, 120, 20}}},
                 {Copy(0, 1, 0, 20, 0, 0), Copy(1, 1, 20, 40, 1, 0), Copy(2, 2, 40, 80, 1, 100)}, 0, 0},
        PlanCase{"a moved run is copied from where it now lies", "cdab", {20, 20, 20, 20},
                 {{'a', {0, 0, 20}}, {'b', {0, 20, 20}}, {'c', {0, 40, 20}}, {'d', {0, 60, 20}}},
                 {Copy(0, 2, 0, 40, 0, 40), Copy(2, 2, 40, 80, 0, 0)}, 0, 0},
        PlanCase{"a fetched run longer than a request is split at chunk boundaries", "aXYZbcdefghijkl",
                 {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
                 {{'a', {0, 0, 40}}, {'b', {0, 160, 40}}, {'c', {0, 200, 40}}, {'d', {0, 240, 40}},
                  {'e', {0, 280, 40}}, {'f', {0, 320, 40}}, {'g', {0, 360, 40}}, {'h', {0, 400, 40}},
                  {'i', {0, 440, 40}}, {'j', {0, 480, 40}}, {'k', {0, 520, 40}}, {'l', {0, 560, 40}}},
                 {Copy(0, 1, 0, 40, 0, 0), Fetch(1, 2, 40, 120), Fetch(3, 1, 120, 160), Copy(4, 11, 160, 600, 0, 160)},
                 120, 2},
        PlanCase{"a local chunk of another length is not the same chunk", "ab", {20, 20},
                 {{'a', {0, 0, 20}}, {'b', {0, 20, 19}}},
                 {Copy(0, 1, 0, 20, 0, 0), Fetch(1, 1, 20, 40)}, 20, 1},
        PlanCase{"exactly half fetched is still a delta", "aX", {20, 20}, {{'a', {0, 0, 20}}},
                 {Copy(0, 1, 0, 20, 0, 0), Fetch(1, 1, 20, 40)}, 20, 1}));

TEST(DeltaPlan, MoreThanTheShareToFetchMeansTheWholeFile) {
  const ChunkIndex file = NewFile("aXY", {20, 20, 1});
  EXPECT_FALSE(PlanDelta(file, Local({{'a', {0, 0, 20}}}), SmallOptions));
  EXPECT_FALSE(PlanDelta(file, Local({}), SmallOptions));
}

TEST(DeltaPlan, AnEmptyFileIsFetchedWhole) {
  EXPECT_FALSE(PlanDelta(ChunkIndex{DefaultChunkerParameters, 0, {}}, Local({})));
}

TEST(DeltaPlan, TheFirstPlaceAChunkIsFoundIsKept) {
  LocalChunks local;
  local.Add(DigestOf('a'), {3, 100, 20});
  local.Add(DigestOf('a'), {1, 0, 20});
  ASSERT_NE(local.Find(DigestOf('a')), nullptr);
  EXPECT_EQ(*local.Find(DigestOf('a')), (LocalChunk{3, 100, 20}));
  EXPECT_EQ(local.Find(DigestOf('b')), nullptr);
  EXPECT_EQ(local.size(), 1u);
}

TEST(DeltaPlan, TheDefaultsJoinNeighboursAndCapRequestsAtFourMiB) {
  // 100 chunks of 64 KiB, every other one rewritten: the 64 KiB local runs between them are
  // bridged, so one run of requests of at most 4 MiB covers the whole file.
  std::string names;
  std::vector<uint32_t> lengths(100, 65536);
  std::vector<Held> local;
  for (int i = 0; i < 100; ++i) {
    const bool kept = i % 2 == 1;
    names.push_back(static_cast<char>(kept ? 'a' + i % 26 : 'A' + i % 26));
    if (kept) local.push_back({names.back(), {0, uint64_t(i) * 65536, 65536}});
  }
  // Letters repeat every 26 chunks, but a digest found twice still names one place; the plan
  // only needs the lengths here.
  const ChunkIndex file = NewFile(names, lengths);
  const std::optional<DeltaPlan> plan = PlanDelta(file, Local(local), DeltaOptions{65536, 4194304, 1.0});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->steps.front().fetch, true);
  EXPECT_EQ(plan->copiedBytes, 65536u);  // the last chunk: nothing fetched follows it
  EXPECT_EQ(plan->requests, 2u);        // 99 chunks of 64 KiB: 64 in the first request, 35 in the second
  for (const DeltaStep& step : plan->steps) {
    if (step.fetch) {
      EXPECT_LE(step.end - step.start, 4194304u);
    }
  }
}

TEST(DeltaPlan, ResumingStartsAtTheStepHoldingTheFirstMissingByte) {
  const ChunkIndex file = NewFile("aXc", {20, 20, 20});
  const std::optional<DeltaPlan> plan = PlanDelta(file, Local({{'a', {0, 0, 20}}, {'c', {0, 40, 20}}}), SmallOptions);
  ASSERT_TRUE(plan);
  const std::map<uint64_t, size_t> cases{{0, 0}, {19, 0}, {20, 1}, {39, 1}, {40, 2}, {59, 2}, {60, 3}};
  for (const auto& [staged, step] : cases) EXPECT_EQ(FirstStepToResume(*plan, staged), step) << staged;
}

TEST(LocalBytes, CountsTheNewFilesBytesWhoseChunksAreHeldWithTheirLength) {
  const ChunkIndex target = NewFile("abcab", {10, 20, 30, 10, 20});
  // a is held with its length, b with another (a different chunk), c not at all.
  const LocalChunks local = Local({{'a', {0, 0, 10}}, {'b', {0, 10, 21}}});
  EXPECT_EQ(LocalBytes(target, local), 20u);  // both places of a
  EXPECT_EQ(LocalBytes(target, LocalChunks{}), 0u);
}

}  // namespace
}  // namespace vexa
