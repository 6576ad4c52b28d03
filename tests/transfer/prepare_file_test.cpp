// PrepareFile: what it does with the staged copy left by earlier runs, the final verification,
// and a download that is interrupted and completed by the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/release_list.h"
#include "transfer/download.h"
#include "tests/support/error_text.h"
#include "tests/support/net_test_util.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::PatternBytes;

// The expected error texts below spell this path out, space included, so a change here has to be
// made in them too.
constexpr char LevelPath[] = "bin/data/level 1.pak";
constexpr char VerificationMessage[] = "bin/data/level 1.pak failed SHA-256 verification. Try the update again.";

// Keeps the three views of one published file together: its bytes, its release entry and the path
// of its staged copy. A test arranges what is on disk or how the server answers, calls Prepare,
// then checks the staged bytes, the recorded requests and the progress calls.
class PrepareFileTest : public test::TransferTest {
 protected:
  PrepareFileTest() { PublishFile(PatternBytes(300000)); }

  // May be called again to replace the published file, as the empty-file test does. The bytes are
  // copied before they are moved into Publish, and the staged path is taken last because it
  // depends on the new entry.
  void PublishFile(std::string bytes) {
    file = bytes;
    entry = Publish(LevelPath, std::move(bytes));
    staged = Staged(entry);  // its folders do not exist yet
  }
  void Stage(std::string_view bytes) { test::WriteBytes(staged, bytes); }
  std::string StagedBytes() const { return test::ReadBytes(staged); }
  // Uses whatever progress holds at the time of the call, so a test can swap the callback first.
  // With no stopFlag, only cancel_ can end the run early.
  void Prepare(const std::atomic<bool>* stopFlag = nullptr) {
    PrepareFile(staged, entry, files_, TransferContext{cancel_, stopFlag, buffer_, progress});
  }
  // The list grows over the whole test: after a second Prepare, the first call's request is still
  // at index 0.
  std::vector<test::RecordedRequest> Requests() const { return server_.RequestsFor(ServerPath(entry)); }

  std::string file;
  Entry entry;
  std::filesystem::path staged;
  // Position and delta of each progress call, in order; stays empty when nothing had to be
  // fetched.
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  DownloadProgress progress = [this](uint64_t position, uint64_t delta) { calls.emplace_back(position, delta); };
};

TEST_F(PrepareFileTest, FreshDownloadIsStagedInNewFolders) {
  Prepare();
  EXPECT_TRUE(StagedBytes() == file);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].HeaderCount("Range"), 0u);
  ASSERT_FALSE(calls.empty());
  // Progress opens with the starting position and a delta of 0, before any bytes are counted.
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{0}, uint64_t{0}));
  EXPECT_EQ(calls.back().first, file.size());
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

TEST_F(PrepareFileTest, FinishedCopyWithTheRightDigestNeedsNoRequest) {
  Stage(file);
  Prepare();
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(StagedBytes() == file);
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

// A copy of the full size or longer that is not the file is fetched again from the start.
class PrepareFinishedCopyTest : public PrepareFileTest, public ::testing::WithParamInterface<int> {};

// The flipped bit at offset 150000 leaves the size at 300000, so only the digest can tell; the
// longer copy has 300004 bytes. Neither may lead to a Range request.
TEST_P(PrepareFinishedCopyTest, WrongCopyIsDownloadedAgainFromZero) {
  std::string copy = file;
  if (GetParam() == 0) copy[file.size() / 2] ^= 0x01;  // same size, one bit wrong
  if (GetParam() == 1) copy += "tail";                 // longer than the file
  Stage(copy);
  Prepare();
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].HeaderCount("Range"), 0u);
  EXPECT_TRUE(StagedBytes() == file);
}

INSTANTIATE_TEST_SUITE_P(Copies, PrepareFinishedCopyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "OneBitWrong" : "Longer"; });

// The wrong copy is gone before it is fetched again: a failed request leaves nothing of it.
TEST_F(PrepareFileTest, WrongFinishedCopyIsGoneEvenWhenItsRequestFails) {
  // Filled to the full 300000 bytes so that it counts as a finished copy; a shorter one would be
  // resumed instead.
  Stage(std::string(file.size(), 'Z'));
  server_.SetBehavior(ServerPath(entry), {.status = 503});
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The game download server returned HTTP 503 for bin/data/level 1.pak.");
  EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST_F(PrepareFileTest, ShorterCopyIsResumedAtItsLength) {
  Stage(file.substr(0, 123457));
  Prepare();
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Header("Range"), "bytes=123457-");
  // The 123457 bytes already staged set the starting position but are not reported as newly
  // downloaded.
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{123457}, uint64_t{0}));
  EXPECT_TRUE(StagedBytes() == file);
}

// A short copy is resumed without its bytes being questioned, so a wrong prefix shows only in the
// digest of the completed file. Deleting the copy then is what lets the next call start clean.
TEST_F(PrepareFileTest, BadPrefixFailsVerificationAndTheNextAttemptStartsFromZero) {
  Stage(std::string(1000, 'Z'));
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), VerificationMessage);
  EXPECT_FALSE(std::filesystem::exists(staged));
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Header("Range"), "bytes=1000-");

  Prepare();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1].HeaderCount("Range"), 0u);
  EXPECT_TRUE(StagedBytes() == file);
}

TEST_F(PrepareFileTest, WrongBytesFromTheServerAreDeleted) {
  // Same length as the published file, while entry keeps the original digest, so the download
  // completes and only verification fails.
  server_.Put(ServerPath(entry), PatternBytes(file.size(), 1));
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), VerificationMessage);
  EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST_F(PrepareFileTest, EmptyFileIsStaged) {
  PublishFile("");
  Prepare();
  EXPECT_TRUE(std::filesystem::is_regular_file(staged));
  EXPECT_EQ(std::filesystem::file_size(staged), 0u);
}

// An interrupted download keeps what arrived; the next call asks only for the rest.
TEST_F(PrepareFileTest, InterruptedDownloadIsCompletedByTheNextCall) {
  // The body ends 100000 bytes early, once: 200000 bytes are kept and the second request asks for
  // "bytes=200000-".
  server_.SetBehavior(ServerPath(entry), {.cutBy = 100000, .times = 1});
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The download was interrupted. Retry to continue.");
  EXPECT_TRUE(test::NoHandleOpen(staged));
  const uint64_t kept = std::filesystem::file_size(staged);
  EXPECT_EQ(kept, file.size() - 100000);

  Prepare();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1].Header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(StagedBytes() == file);
}

TEST_F(PrepareFileTest, PausedDownloadIsCompletedByTheNextCall) {
  bool pausedOnce = false;
  progress = [&](uint64_t, uint64_t delta) {
    // Waiting for a delta above 0 skips the opening call, so some bytes have arrived before the
    // pause. pausedOnce keeps this same callback from pausing the second Prepare.
    if (delta > 0 && !pausedOnce) cancel_ = pausedOnce = true;
  };
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), PausedMessage);
  const uint64_t kept = std::filesystem::file_size(staged);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, file.size());

  cancel_ = false;
  Prepare();
  EXPECT_EQ(Requests().back().Header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(StagedBytes() == file);
}

TEST_F(PrepareFileTest, FlagsSetBeforehandStopEverything) {
  // Each flag is tried alone, since each has its own message. The missing parent folder shows that
  // they are checked before anything is created on disk.
  std::atomic<bool> stop{true};
  EXPECT_EQ(ErrorOf([&] { Prepare(&stop); }), StoppedMessage);
  cancel_ = true;
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), PausedMessage);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(staged.parent_path()));
}

// A failed request leaves the staging folder as it found it: no new copy, an earlier one as it was.
TEST_F(PrepareFileTest, ServerStatusIsReportedWithTheReleasePath) {
  server_.SetBehavior(ServerPath(entry), {.status = 404});
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The game download server returned HTTP 404 for bin/data/level 1.pak.");
  EXPECT_FALSE(std::filesystem::exists(staged));

  // The 404 still applies to this call, which now tries to resume; the 1000 bytes must be neither
  // cut nor removed.
  Stage(file.substr(0, 1000));
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The game download server returned HTTP 404 for bin/data/level 1.pak.");
  EXPECT_TRUE(StagedBytes() == file.substr(0, 1000));
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

TEST_F(PrepareFileTest, FolderInPlaceOfTheStagedCopyIsReportedWithoutARequest) {
  // Creates a folder at the staged path itself, so opening it as a file fails before the server is
  // asked.
  std::filesystem::create_directories(staged);
  EXPECT_TRUE(test::IsWindowsError(ErrorOf([&] { Prepare(); }), "Could not open the download file"));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace vexa
