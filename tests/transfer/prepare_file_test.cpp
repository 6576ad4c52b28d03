// PrepareFile: what it does with the staged copy left by earlier runs, the final verification,
// and a download that is interrupted and completed by the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/release_list.h"
#include "transfer/download.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/net_test_util.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::PatternBytes;

constexpr char ReleasePath[] = "bin/data/level 1.pak";
constexpr char ServerPath[] = "/vexa/bin/data/level 1.pak";
constexpr char VerificationMessage[] = "bin/data/level 1.pak failed SHA-256 verification. Try the update again.";

class PrepareFileTest : public ::testing::Test {
 protected:
  PrepareFileTest() { Publish(PatternBytes(300000)); }

  void Publish(std::string bytes) {
    file = std::move(bytes);
    server.Put(ServerPath, file);
    entry = Entry{ReleasePath, file.size(), test::Sha256Hex(file)};
  }
  void Stage(std::string_view bytes) { test::WriteBytes(staged, bytes); }
  std::string Staged() const { return test::ReadBytes(staged); }
  void Prepare(const std::atomic<bool>* stopFlag = nullptr) {
    PrepareFile(staged, entry, buffer, http, cancel, progress, stopFlag);
  }
  std::vector<test::RecordedRequest> Requests() const { return server.RequestsFor(ServerPath); }

  test::ReleaseServer server;
  test::TempDir temp;
  Http http{server.BaseUrl()};
  // Its folders do not exist yet.
  std::filesystem::path staged = temp / L"staging" / L"bin" / L"data" / L"level 1.pak";
  std::string file;
  Entry entry;
  std::vector<std::byte> buffer = std::vector<std::byte>(ReadBufferSize);
  CancelFlag cancel{false};
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  DownloadProgress progress = [this](uint64_t position, uint64_t delta) { calls.emplace_back(position, delta); };
};

TEST_F(PrepareFileTest, FreshDownloadIsStagedInNewFolders) {
  Prepare();
  EXPECT_TRUE(Staged() == file);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].HeaderCount("Range"), 0u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{0}, uint64_t{0}));
  EXPECT_EQ(calls.back().first, file.size());
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

TEST_F(PrepareFileTest, FinishedCopyWithTheRightDigestNeedsNoRequest) {
  Stage(file);
  Prepare();
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Staged() == file);
}

// A copy of the full size or longer that is not the file is fetched again from the start.
class PrepareFinishedCopyTest : public PrepareFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrepareFinishedCopyTest, WrongCopyIsDownloadedAgainFromZero) {
  std::string copy = file;
  if (GetParam() == 0) copy[file.size() / 2] ^= 0x01;  // same size, one bit wrong
  if (GetParam() == 1) copy += "tail";                 // longer than the file
  Stage(copy);
  Prepare();
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].HeaderCount("Range"), 0u);
  EXPECT_TRUE(Staged() == file);
}

INSTANTIATE_TEST_SUITE_P(Copies, PrepareFinishedCopyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "OneBitWrong" : "Longer"; });

TEST_F(PrepareFileTest, ShorterCopyIsResumedAtItsLength) {
  Stage(file.substr(0, 123457));
  Prepare();
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Header("Range"), "bytes=123457-");
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{123457}, uint64_t{0}));
  EXPECT_TRUE(Staged() == file);
}

TEST_F(PrepareFileTest, BadPrefixFailsVerificationAndTheNextAttemptStartsFromZero) {
  Stage(std::string(1000, 'Z'));
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), VerificationMessage);
  EXPECT_FALSE(std::filesystem::exists(staged));
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Header("Range"), "bytes=1000-");

  Prepare();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1].HeaderCount("Range"), 0u);
  EXPECT_TRUE(Staged() == file);
}

TEST_F(PrepareFileTest, WrongBytesFromTheServerAreDeleted) {
  server.Put(ServerPath, PatternBytes(file.size(), 1));
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), VerificationMessage);
  EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST_F(PrepareFileTest, EmptyFileIsStaged) {
  Publish("");
  Prepare();
  EXPECT_TRUE(std::filesystem::is_regular_file(staged));
  EXPECT_EQ(std::filesystem::file_size(staged), 0u);
}

// An interrupted download keeps what arrived; the next call asks only for the rest.
TEST_F(PrepareFileTest, InterruptedDownloadIsCompletedByTheNextCall) {
  server.SetBehavior(ServerPath, {.cutBy = 100000, .times = 1});
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The download was interrupted. Retry to continue.");
  const uint64_t kept = std::filesystem::file_size(staged);
  EXPECT_EQ(kept, file.size() - 100000);

  Prepare();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1].Header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(Staged() == file);
}

TEST_F(PrepareFileTest, PausedDownloadIsCompletedByTheNextCall) {
  bool pausedOnce = false;
  progress = [&](uint64_t, uint64_t delta) {
    if (delta > 0 && !pausedOnce) cancel = pausedOnce = true;
  };
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), PausedMessage);
  const uint64_t kept = std::filesystem::file_size(staged);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, file.size());

  cancel = false;
  Prepare();
  EXPECT_EQ(Requests().back().Header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(Staged() == file);
}

TEST_F(PrepareFileTest, FlagsSetBeforehandStopEverything) {
  std::atomic<bool> stop{true};
  EXPECT_EQ(ErrorOf([&] { Prepare(&stop); }), StoppedMessage);
  cancel = true;
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), PausedMessage);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(staged.parent_path()));
}

TEST_F(PrepareFileTest, ServerStatusIsReportedWithTheReleasePath) {
  server.SetBehavior(ServerPath, {.status = 404});
  EXPECT_EQ(ErrorOf([&] { Prepare(); }), "The game download server returned HTTP 404 for bin/data/level 1.pak.");
}

}  // namespace
}  // namespace vexa
