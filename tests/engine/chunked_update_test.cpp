// Chunked updates end to end against the test release server: a file whose entry names a chunk
// index is built from the installed chunks and ranges for the rest; every delta-specific failure
// ends in the whole-file download with the same folder; an interrupted delta resumes; a launcher
// without the delta path installs the same release.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/chunk_index.h"
#include "core/errors.h"
#include "core/text.h"
#include "engine/synchronize.h"
#include "transfer/delta_plan.h"
#include "tests/engine/chunked_fixture.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/test_release.h"
#include "tests/support/sizes.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ChunkIndexOf;
using test::ChunkedUpdateTest;
using test::ExpectedPlan;
using test::MiB;
using test::Pak;
using test::PakSize;
using test::PatternBytes;
using test::Sha256Hex;

TEST_F(ChunkedUpdateTest, FetchesOnlyTheRangesThePlanNames) {
  const std::string next = TwoEdits();
  const DeltaPlan plan = ExpectedPlan(installed_, next);
  ASSERT_GE(plan.requests, 2u);
  InstallThenPublish(next);

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.updatedFiles, 1u);
  // Received: the index and the plan's ranges.
  EXPECT_EQ(result.downloadedBytes, release_.ChunkIndexBytes(Pak).size() + plan.fetchedBytes);
  EXPECT_EQ(PakBytesServed(), plan.fetchedBytes);
  EXPECT_LT(plan.fetchedBytes, next.size() / 4);
  const auto requests = server_.RequestsFor(PakPath());
  EXPECT_EQ(requests.size(), plan.requests);
  for (const auto& request : requests) EXPECT_TRUE(request.Header("Range").has_value());
  EXPECT_EQ(server_.RequestsFor(IndexPath()).size(), 1u);
  EXPECT_FALSE(fs::exists(State(L"staging")));
}

// The same update against figures worked out from the fixture, not from the planner: the publisher
// cuts the installed pak and the new one at the same places except around the two edits. The
// rewrite of [1,049,353, 1,099,353) lies in the new chunks from the cut at 1,017,277 (the last one
// both versions share before it) to the cut at 1,163,400 (the first one both share after it); the
// 30,000 bytes inserted at 4,194,403 in those from 4,131,325 to 4,849,919, where the cuts of the
// new pak fall in step with the installed one's again (30,000 bytes later). Every other chunk is
// copied. The new pak's index: 83 chunks, 40 + 83 x 36 = 3,028 bytes.
TEST_F(ChunkedUpdateTest, FetchesTheRangesAroundEachEditAsWorkedOutByHand) {
  InstallThenPublish(TwoEdits());
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  std::vector<std::string> ranges;
  for (const auto& request : server_.RequestsFor(PakPath())) ranges.push_back(request.Header("Range").value_or(""));
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=1017277-1163399", "bytes=4131325-4849918"}));
  EXPECT_EQ(release_.ChunkIndexBytes(Pak).size(), 3028u);
  EXPECT_EQ(result.downloadedBytes, 3028u + (1163400 - 1017277) + (4849919 - 4131325));
  // Each fetched range holds its edit.
  EXPECT_LE(1017277u, 1 * MiB + 777);
  EXPECT_GE(1163400u, 1 * MiB + 777 + 50000);
  EXPECT_LE(4131325u, 4 * MiB + 99);
  EXPECT_GE(4849919u, 4 * MiB + 99 + 30000);
}

TEST_F(ChunkedUpdateTest, ARenamedFileIsBuiltFromTheRemovedOne) {
  release_.Publish(server_);
  Sync();
  release_.SetVersion("1.0.1");
  release_.Remove(Pak);
  release_.Set("content/renamed.vpk", installed_);
  release_.IndexChunks("content/renamed.vpk");
  release_.Publish(server_);
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(folder_ / L"content" / L"world.vpk"));
  EXPECT_EQ(result.downloadedBytes, release_.ChunkIndexBytes("content/renamed.vpk").size());
  EXPECT_EQ(server_.BytesServed(release_.ServerPath("content/renamed.vpk")), 0u);
  EXPECT_EQ(ObjectRequests(), 1u);  // the index
}

TEST_F(ChunkedUpdateTest, ANewFileIsFetchedWholeWithoutItsIndex) {
  const std::string fresh = PatternBytes(PakSize, 9);
  release_.Publish(server_);
  Sync();
  release_.SetVersion("1.0.1");
  release_.Set("content/fresh.vpk", fresh);
  release_.IndexChunks("content/fresh.vpk");
  release_.Publish(server_);
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.downloadedBytes, fresh.size());
  EXPECT_EQ(ObjectRequests(), 0u);  // no local file could hold its chunks: its index is not read
  const auto requests = server_.RequestsFor(release_.ServerPath("content/fresh.vpk"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].Header("Range").has_value());
}

// An installed version far smaller than the new file could give less than half of it, whatever it
// holds: the file is fetched whole without its index being fetched or the installed file read.
TEST_F(ChunkedUpdateTest, ALocalFileTooSmallToGiveHalfIsNotReadAndTheIndexNotFetched) {
  release_.Set(Pak, installed_.substr(0, 2 * MiB));
  release_.IndexChunks(Pak);
  InstallThenPublish(installed_);

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.downloadedBytes, installed_.size());
  EXPECT_EQ(ObjectRequests(), 0u);
}

TEST_F(ChunkedUpdateTest, WithoutTheDeltaPathTheSameReleaseInstallsWhole) {
  services_.chunkedUpdates = false;
  const std::string next = TwoEdits();
  InstallThenPublish(next);

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.downloadedBytes, next.size());
  EXPECT_EQ(ObjectRequests(), 0u);
}

// Each way the delta path can go wrong leaves the file to the whole-file download.
struct Breakage {
  const char* name;
  std::function<void(test::ReleaseServer& server, test::TestRelease& release)> apply;
};

void PrintTo(const Breakage& breakage, std::ostream* out) { *out << breakage.name; }

class ChunkedUpdateFallbackTest : public ChunkedUpdateTest, public ::testing::WithParamInterface<Breakage> {};

std::string IndexPathOf(const test::TestRelease& release) {
  return "/vexa/" + ObjectPath(Sha256Hex(release.ChunkIndexBytes(Pak)));
}

const Breakage Breakages[] = {
    {"IndexMissing",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       server.Remove(IndexPathOf(release));
     }},
    {"IndexMalformed",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       release.SetChunkIndexBytes(Pak, "VXCI" + std::string(60, '\x01'));
       release.Publish(server);
     }},
    {"IndexServedWithOtherBytes",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       std::string other = release.ChunkIndexBytes(Pak);
       other[other.size() - 1] ^= 0x01;
       server.Put(IndexPathOf(release), other);
     }},
    {"IndexLongerThanItsName",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       server.Put(IndexPathOf(release), release.ChunkIndexBytes(Pak) + std::string(36, '\0'));
     }},
    {"IndexGone",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       server.SetBehavior(IndexPathOf(release), {.status = 410});
     }},
    {"IndexOfAnotherSize",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       const std::string& bytes = release.Bytes(Pak);
       release.SetChunkIndexBytes(Pak, FormatChunkIndex(ChunkIndexOf(bytes.substr(0, bytes.size() - 1))));
       release.Publish(server);
     }},
    {"RangesIgnored",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       server.SetBehavior(release.ServerPath(Pak), {.ignoreRange = true});
     }},
    {"WrongContentRange",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       server.SetBehavior(release.ServerPath(Pak), {.contentRange = "bytes 0-1/2", .times = 1});
     }},
    {"FetchedChunkWithOtherBytes",
     [](test::ReleaseServer& server, test::TestRelease& release) {
       // Inside the one rewritten part, which is the one fetched run.
       server.SetBehavior(release.ServerPath(Pak), {.flipByteAt = 2 * MiB + 50000, .times = 1});
     }},
};

TEST_P(ChunkedUpdateFallbackTest, EndsWithTheReleaseByteForByte) {
  const std::string next = OneEdit();
  ASSERT_EQ(ExpectedPlan(installed_, next).requests, 1u);
  InstallThenPublish(next);
  GetParam().apply(server_, release_);
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.updatedFiles, 1u);
  EXPECT_FALSE(fs::exists(State(L"staging")));
  // The whole-file download ran: one request without a range or with a range to the file's end.
  bool toTheEnd = false;
  for (const auto& request : server_.RequestsFor(PakPath())) {
    const std::optional<std::string> range = request.Header("Range");
    toTheEnd = toTheEnd || !range || range->ends_with("-");
  }
  EXPECT_TRUE(toTheEnd);
}

INSTANTIATE_TEST_SUITE_P(Breakages, ChunkedUpdateFallbackTest, ::testing::ValuesIn(Breakages),
                         [](const auto& info) { return std::string(info.param.name); });

// A delta stopped part way, then a run that completes: the staged prefix is kept and built on.
struct Interruption {
  const char* name;
  test::Behavior behavior;
  bool pause;
  const char* message;
};

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class ChunkedUpdateInterruptionTest : public ChunkedUpdateTest,
                                      public ::testing::WithParamInterface<Interruption> {};

const Interruption Interruptions[] = {
    {"Paused", {.stallAfter = 20000, .times = 1}, true, PausedMessage},
    {"ServerCutTheAnswer", {.cutBy = 20000, .times = 1}, false, "The download was interrupted. Retry to continue."},
    // A real error of the file ends the run as it does for a whole-file download.
    {"FileNotFound", {.status = 404, .times = 1}, false, "The game download server returned HTTP 404 for content/world.vpk."},
};

TEST_P(ChunkedUpdateInterruptionTest, TheNextRunCompletesTheFile) {
  const Interruption& interruption = GetParam();
  const std::string next = TwoEdits();
  const DeltaPlan plan = ExpectedPlan(installed_, next);
  InstallThenPublish(next);
  server_.SetBehavior(PakPath(), interruption.behavior);

  std::future<std::string> first = std::async(std::launch::async, [this] { return SyncError(); });
  if (interruption.pause) {
    ASSERT_TRUE(server_.WaitForStall());
    cancel_ = true;
    server_.ReleaseStalls();
  }
  EXPECT_EQ(first.get(), interruption.message);
  EXPECT_TRUE(fs::exists(State(L"staging")));

  cancel_ = false;
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(State(L"staging")));
  // Nothing is fetched whole, and nothing but the plan's runs (one of them perhaps twice).
  for (const auto& request : server_.RequestsFor(PakPath())) EXPECT_TRUE(request.Header("Range").has_value());
  EXPECT_LE(PakBytesServed(), 2 * plan.fetchedBytes);
  EXPECT_LE(result.downloadedBytes, release_.ChunkIndexBytes(Pak).size() + plan.fetchedBytes);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, ChunkedUpdateInterruptionTest, ::testing::ValuesIn(Interruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// After a power loss, a staged copy may be as long as what was written but hold zeros where the
// bytes never reached the disk: the next run checks what it keeps, chunk by chunk, and builds the
// rest again from the installed file, instead of failing the copy's SHA-256 once.
TEST_F(ChunkedUpdateTest, AStagedTailThatNeverReachedTheDiskIsBuiltAgain) {
  const std::string next = TwoEdits();
  InstallThenPublish(next);
  server_.SetBehavior(PakPath(), {.stallAfter = 20000, .times = 1});
  // Paused once some of the pak is staged: the copy before the first fetched run goes on while
  // that run's answer is held. The installed pak is read first (the first half of its progress,
  // up to 52 %), then the copy is built: 54 % is a few hundred KB into it.
  std::promise<void> someStaged;
  bool signalled = false;
  const ProgressCallback progress = [&](const Progress& record) {
    if (record.percent >= 54 && !std::exchange(signalled, true)) someStaged.set_value();
  };
  std::future<std::string> first = std::async(std::launch::async, [&] {
    return ErrorMessageOf([&] { Sync(UpdateMode::GameOnly, progress); });
  });
  someStaged.get_future().wait();
  ASSERT_TRUE(server_.WaitForStall());
  cancel_ = true;
  server_.ReleaseStalls();
  EXPECT_EQ(first.get(), PausedMessage);
  cancel_ = false;

  // Part of what comes before the first fetched run was copied; the second half of it is lost.
  const fs::path staged = State(L"staging") / L"content" / L"world.vpk";
  const uint64_t length = fs::file_size(staged);
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, 1017277u);
  {
    std::fstream file(staged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(length / 2));
    file.write(std::string(length - length / 2, '\0').data(), static_cast<std::streamsize>(length - length / 2));
  }
  server_.ClearRequests();
  servedBefore_ = server_.BytesServed(PakPath());

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  // The index and the two runs, nothing more: the lost bytes came from the installed file.
  EXPECT_EQ(PakBytesServed(), (1163400u - 1017277u) + (4849919u - 4131325u));
  EXPECT_EQ(result.downloadedBytes, 3028u + PakBytesServed());
  for (const auto& request : server_.RequestsFor(PakPath())) EXPECT_TRUE(request.Header("Range").has_value());
}

// A launcher killed while it copies has already written the runs it fetched ahead at their places
// (a kill leaves them in the file, with zeros before them): the next run keeps them and asks only
// for what is missing.
TEST_F(ChunkedUpdateTest, RunsFetchedAheadOfAKilledRunAreKept) {
  const std::string next = TwoEdits();
  InstallThenPublish(next);
  // A first run paused at once leaves the staging folder for this release.
  server_.SetBehavior(PakPath(), {.stallAfter = 0, .times = 1});
  ASSERT_EQ(SyncPausedAtStall(), PausedMessage);

  // What a kill leaves: part of the first copy, zeros, the second fetched run at its place.
  const fs::path staged = State(L"staging") / L"content" / L"world.vpk";
  std::string left = next.substr(0, 500000) + std::string(4131325 - 500000, '\0');
  left += next.substr(4131325, 4849919 - 4131325);
  test::WriteBytes(staged, left);
  server_.ClearRequests();
  servedBefore_ = server_.BytesServed(PakPath());

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  const auto requests = server_.RequestsFor(PakPath());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=1017277-1163399");
  EXPECT_EQ(result.downloadedBytes, 3028u + (1163400u - 1017277u));
}

// A complete staged copy with a damaged chunk (a disk that lost a write, a copy changed since)
// gives up its good chunks to the next attempt: only the damaged chunk is fetched again.
TEST_F(ChunkedUpdateTest, ACompleteStagedCopyWithADamagedChunkKeepsItsGoodChunks) {
  const std::string next = TwoEdits();
  InstallThenPublish(next);
  // The game starts while the files download: everything is staged, nothing applied.
  int checks = 0;
  services_.isGameRunning = [&](const fs::path&) { return ++checks == 2; };
  EXPECT_EQ(SyncError(), "Close Starfold Ascend, then continue the update.");
  services_.isGameRunning = [](const fs::path&) { return false; };

  // One byte of the first fetched run's first chunk [1,017,277, 1,081,809) goes bad.
  const fs::path staged = State(L"staging") / L"content" / L"world.vpk";
  ASSERT_EQ(fs::file_size(staged), next.size());
  {
    std::fstream file(staged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1050000);
    file.put(static_cast<char>(next[1050000] ^ 0x40));
  }
  server_.ClearRequests();
  servedBefore_ = server_.BytesServed(PakPath());

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  const auto requests = server_.RequestsFor(PakPath());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=1017277-1081808");
  EXPECT_EQ(PakBytesServed(), 1081809u - 1017277u);
  EXPECT_EQ(result.downloadedBytes, 3028u + (1081809u - 1017277u));
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

using test::ChunkedUpdateTest;
using test::Pak;
using test::Sha256Hex;

// With the fast check, the index of every file with one is kept as the chunk map of the bytes it
// installed (fetched after a whole-file download, kept from a chunked update), and the next update
// of a file the check record trusts takes its chunks from that map: the compare phase reads
// nothing, and only what the update fetches and copies is read.
TEST_F(ChunkedUpdateTest, TheFastCheckKeepsEachFilesChunkMapForItsNextUpdate) {
  services_.fastCheck.enabled = true;
  uint64_t hashed = 0;
  services_.checkHashed = [&](const std::string&, uint64_t bytes) { hashed += bytes; };
  const fs::path maps = State(L"chunk-maps");
  const std::string firstIndex = release_.ChunkIndexBytes(Pak);
  release_.Publish(server_);
  const UpdateResult installed = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  // The install fetched the pak whole, then its index: the index counts as received.
  EXPECT_EQ(installed.downloadedBytes, release_.TotalBytes() + firstIndex.size());
  EXPECT_TRUE(fs::is_regular_file(maps / ToWide(Sha256Hex(firstIndex))));

  const std::string next = TwoEdits();
  release_.SetVersion("1.0.1");
  release_.Set(Pak, next);
  release_.IndexChunks(Pak);
  release_.Publish(server_);
  server_.ClearRequests();
  hashed = 0;
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(hashed, 0u);  // every installed file trusted: the pak as the older version
  // The same ranges as worked out for a scan of the installed pak.
  EXPECT_EQ(result.downloadedBytes, 3028u + (1163400u - 1017277u) + (4849919u - 4131325u));
  // The new index is kept for the next update, the old one dropped with the bytes it described.
  EXPECT_TRUE(fs::is_regular_file(maps / ToWide(Sha256Hex(release_.ChunkIndexBytes(Pak)))));
  EXPECT_FALSE(fs::exists(maps / ToWide(Sha256Hex(firstIndex))));
}

// The same for a renamed file: the dropped one's kept map gives its chunks, and the update
// receives the new index alone.
TEST_F(ChunkedUpdateTest, TheFastCheckTakesADroppedFilesChunksFromItsKeptMap) {
  services_.fastCheck.enabled = true;
  release_.Publish(server_);
  Sync();
  release_.SetVersion("1.0.1");
  release_.Remove(Pak);
  release_.Set("content/renamed.vpk", installed_);
  release_.IndexChunks("content/renamed.vpk");
  release_.Publish(server_);
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.downloadedBytes, release_.ChunkIndexBytes("content/renamed.vpk").size());
  EXPECT_EQ(server_.BytesServed(release_.ServerPath("content/renamed.vpk")), 0u);
}

// A file whose every byte changed: the index fetched for the plan, which sends the file whole, is
// the one kept after the download, not fetched a second time.
TEST_F(ChunkedUpdateTest, TheFastCheckKeepsTheIndexAWholeFileUpdateFetchedForItsPlan) {
  services_.fastCheck.enabled = true;
  InstallThenPublish(PatternBytes(PakSize, 7));
  const std::string index = release_.ChunkIndexBytes(Pak);

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(server_.RequestsFor(IndexPath()).size(), 1u);
  EXPECT_EQ(result.downloadedBytes, PakSize + index.size());
  EXPECT_TRUE(fs::is_regular_file(State(L"chunk-maps") / ToWide(Sha256Hex(index))));
}

}  // namespace
}  // namespace vexa
