// Following a delta plan into a staged copy: a local chunk that no longer holds the bytes the scan
// found stops the plan at that chunk's start, with the good prefix staged and the progress never
// going back; the whole-file download then goes on from there. And the scheduler's choice for a
// large file with an index: the delta, unless a four-range download of it has a resume record.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_system.h"
#include "core/state_paths.h"
#include "transfer/resume_record.h"
#include "transfer/scheduler.h"
#include "transfer/chunk_scan.h"
#include "transfer/delta_download.h"
#include "transfer/delta_plan.h"
#include "transfer/download.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/test_release.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ChunkIndexOf;
using test::MiB;
using test::PatternBytes;

class DeltaDownloadTest : public test::TransferTest {};

TEST_F(DeltaDownloadTest, ALocalChunkChangedAfterTheScanStopsAtItsStart) {
  const std::string old = PatternBytes(4 * MiB, 1);
  std::string next = old;
  next.replace(1 * MiB, 50000, PatternBytes(50000, 2));
  const Entry entry = Publish("world.pak", next);
  const fs::path local = dir_ / L"old.pak";
  test::WriteBytes(local, old);

  const ChunkIndex index = ChunkIndexOf(next);
  const std::vector<fs::path> sources{local};
  ChunkSources chunkSources;
  LocalChunks found;
  chunkSources.Find(
      FileUpdate{&entry, local.native(), Staged(entry).native()}, index,
      [&](const fs::path& path, const ChunkerParameters& parameters, const ScanProgress& progress) {
        return ScanChunks(path, parameters, Transfer({}), progress);
      },
      {}, found);
  const std::optional<DeltaPlan> plan = PlanDelta(index, found);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->requests, 1u);

  // The chunk that holds offset 3 MiB, in the run copied after the fetched one, changes on disk.
  uint64_t changedChunk = 0;
  for (const ChunkRecord& chunk : index.chunks) {
    if (changedChunk + chunk.length > 3 * MiB) break;
    changedChunk += chunk.length;
  }
  std::string changed = old;
  changed[3 * MiB] ^= 0x01;
  test::WriteBytes(local, changed);

  fs::create_directories(staging_);
  bool created = false;
  WinError error = 0;
  UniqueHandle staged = OpenOrCreateSharedReadWrite(Staged(entry), created, error);
  ASSERT_TRUE(staged);
  test::DownloadLog log;
  HashPipeline digest([](std::span<const std::byte>) {}, 1 << 20);
  const std::vector<fs::path> withStaged{local, Staged(entry)};
  const std::optional<uint64_t> stopped = FollowDeltaPlan(staged, /*stagedSource=*/1, entry, index, *plan, 0, 0,
                                                          withStaged, files_, Transfer(log.Callback()), digest);
  staged.reset();
  ASSERT_EQ(stopped, std::optional<uint64_t>(changedChunk));
  EXPECT_EQ(test::FileBytes(Staged(entry)), next.substr(0, changedChunk));

  // Copies move the position without counting as received; the fetched run counts once.
  uint64_t position = 0;
  uint64_t received = 0;
  for (const auto& [at, delta] : log.calls()) {
    EXPECT_GE(at, position);
    position = at;
    received += delta;
  }
  EXPECT_EQ(position, changedChunk);
  EXPECT_EQ(received, plan->fetchedBytes);

  // The whole-file download goes on from the staged prefix.
  PrepareFile(Staged(entry), entry, files_, Transfer({}));
  EXPECT_EQ(test::FileBytes(Staged(entry)), next);
  const std::vector<std::string> ranges = RangesRequested(entry);
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=" + std::to_string(changedChunk) + "-"), ranges.end());
}

// Reading the installed file shows as progress: the first half of the file's share moves while it
// is scanned, the second while the copy is built; the position never goes back.
TEST_F(DeltaDownloadTest, ReadingTheInstalledFileShowsAsProgress) {
  const std::string old = PatternBytes(4 * MiB, 3);
  std::string next = old;
  next.replace(2 * MiB, 30000, PatternBytes(30000, 4));
  Entry entry = Publish("world.pak", next);
  const std::string index = FormatChunkIndex(ChunkIndexOf(next));
  server_.Put("/vexa/" + ObjectPath(test::Sha256Hex(index)), index);
  entry.chunks = ChunkIndexName{test::Sha256Hex(index), index.size()};
  const fs::path local = dir_ / L"installed.pak";
  test::WriteBytes(local, old);

  test::DownloadLog log;
  ChunkSources sources;
  DeltaAttempts attempts;
  ASSERT_TRUE(PrepareDelta(FileUpdate{&entry, local.native(), Staged(entry).native()}, sources, files_,
                           Transfer(log.Callback()), attempts));
  EXPECT_EQ(test::FileBytes(Staged(entry)), next);
  EXPECT_EQ(sources.scans(), 1u);
  uint64_t position = 0;
  size_t whileReading = 0;
  for (const auto& [at, received] : log.calls()) {
    EXPECT_GE(at, position);
    position = at;
    if (received == 0 && at > 0 && at < next.size() / 2) ++whileReading;
  }
  EXPECT_GE(whileReading, 4 * MiB / ReadBufferSize - 1);  // a report per block read
  EXPECT_EQ(position, next.size() / 2 + next.size() / 2);
}

// PrepareFiles with a large file whose entry names an index: a chunked update, unless a four-range
// download of it was under way (its resume record stands), which goes on with its ranges.
class DeltaSchedulingTest : public test::TransferTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeltaSchedulingTest, ARangeRecordKeepsTheRangesOtherwiseTheDeltaRuns) {
  const bool rangeRecord = GetParam();
  const std::string old = PatternBytes(ParallelThreshold, 1);
  std::string next = old;
  next.replace(10 * MiB, 1000, PatternBytes(1000, 2));
  Entry entry = Publish("big.vpk", next);
  const std::string index = FormatChunkIndex(ChunkIndexOf(next));
  const std::string indexPath = "/vexa/" + ObjectPath(test::Sha256Hex(index));
  server_.Put(indexPath, index);
  entry.chunks = ChunkIndexName{test::Sha256Hex(index), index.size()};
  const fs::path local = dir_ / L"installed" / L"big.vpk";
  test::WriteBytes(local, old);
  if (rangeRecord) {
    fs::create_directories(resumeFolder_);
    WriteResumeRecord(Record(entry), RangeStarts(RangeBoundaries(entry.size)));
  }

  Progress record;
  PrepareFiles({FileUpdate{&entry, local.native(), Staged(entry).native()}}, resumeFolder_, files_, cancel_, record,
               {});
  EXPECT_TRUE(test::HoldsPattern(local, ParallelThreshold, 1));  // only read
  EXPECT_EQ(test::FileBytes(Staged(entry)), next);
  EXPECT_FALSE(fs::exists(Record(entry)));
  EXPECT_EQ(server_.RequestsFor(indexPath).size(), rangeRecord ? 0u : 1u);
  const uint64_t served = server_.BytesServed(ServerPath(entry));
  if (rangeRecord) {
    EXPECT_EQ(served, entry.size);
    EXPECT_EQ(RangesRequested(entry).size(), static_cast<size_t>(RangeCount));
  } else {
    EXPECT_LT(served, 2 * MiB);
    EXPECT_EQ(record.downloadedBytes, index.size() + served);
  }
}

INSTANTIATE_TEST_SUITE_P(RangeRecord, DeltaSchedulingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kept" : "None"; });

}  // namespace
}  // namespace vexa
