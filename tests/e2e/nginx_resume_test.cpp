// Downloads from a real nginx on 127.0.0.1 (started by nginx_resume.sh): the release list, a file
// interrupted by a pause and resumed by the next call, byte ranges and a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/release_list.h"
#include "core/text.h"
#include "transfer/download.h"
#include "transfer/release_files.h"
#include "net/http.h"
#include "tests/support/net_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

// Runs FetchReleaseList, PrepareFile and DownloadRange against a live server whose address and
// test file are described by environment variables. SetUp builds the HTTP client, the file source
// over it and the entry for the served file, or skips the test when no address is set. Transfer
// hands the shared cancel flag and buffer to PrepareFile, and a progress callback can raise that
// flag to pause a download. GoogleTest builds a new fixture for each test, so the flag starts out
// false.
class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so std::stoull is not reached with an empty size, which
    // would throw.
    if (test::Environment("VEXA_E2E_URL").empty()) GTEST_SKIP() << "run through tests/e2e/nginx_resume.sh";
    http.emplace(ToWide(test::Environment("VEXA_E2E_URL")));
    files.emplace(*http, "");
    entry = Entry{test::Environment("VEXA_E2E_PATH"), std::stoull(test::Environment("VEXA_E2E_SIZE")),
                  test::Environment("VEXA_E2E_SHA256")};
    staged = temp / L"staging" / std::filesystem::path(ToWide(entry.path));
  }

  // Each transfer of the file with the test's pause flag and buffer.
  TransferContext Transfer(DownloadProgress progress) { return {cancel, nullptr, buffer, std::move(progress)}; }

  // Optional because the address is read in SetUp, after construction. Declared before files, so
  // it is destroyed after it.
  std::optional<Http> http;
  std::optional<ReleaseFiles> files;
  Entry entry;
  test::TempDir temp;
  std::filesystem::path staged;
  std::vector<std::byte> buffer = std::vector<std::byte>(ReadBufferSize);
  CancelFlag cancel{false};
};

TEST_F(NginxTest, ReleaseListArrivesUnchanged) {
  EXPECT_EQ(http->FetchReleaseList(cancel), test::Environment("VEXA_E2E_MANIFEST") + "\n");
}

TEST_F(NginxTest, PausedDownloadResumesWhereItStopped) {
  uint64_t stoppedAt = 0;
  DownloadProgress pauseAtAThird = [&](uint64_t position, uint64_t) {
    // Only the first report at or past a third of the size counts; the zero check keeps a later
    // report from moving stoppedAt.
    if (position >= entry.size / 3 && stoppedAt == 0) {
      stoppedAt = position;
      cancel = true;
    }
  };
  try {
    PrepareFile(staged, entry, *files, Transfer(pauseAtAThird));
    FAIL() << "the pause was not noticed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), PausedMessage);
  }
  const uint64_t kept = std::filesystem::file_size(staged);
  EXPECT_EQ(kept, stoppedAt);
  ASSERT_LT(kept, entry.size);

  // Transfer passes this same flag again, so it has to be lowered before the second call.
  cancel = false;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  PrepareFile(staged, entry, *files,
              Transfer([&](uint64_t position, uint64_t delta) { calls.emplace_back(position, delta); }));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(kept, uint64_t{0}));  // nginx's 206 answer was accepted
  EXPECT_EQ(calls.back().first, entry.size);
  EXPECT_EQ(std::filesystem::file_size(staged), entry.size);
}

TEST_F(NginxTest, FourRangesRebuildTheFile) {
  std::filesystem::create_directories(staged.parent_path());
  test::WriteBytes(staged, "");
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start, so no lock is needed.
  std::vector<std::string> errors(4);
  for (uint64_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // The fixture's buffer cannot be shared by four simultaneous transfers.
      std::vector<std::byte> own(ReadBufferSize);
      try {
        const UniqueHandle copy = OpenStagedCopy(staged);
        // Multiplying before dividing makes the ranges meet without gaps: a size of 10 gives 0-2,
        // 2-5, 5-7 and 7-10.
        if (!DownloadRange(*files, entry, copy, {entry.size * i / 4, entry.size * (i + 1) / 4},
                           TransferContext{cancel, nullptr, own, {}})) {
          errors[i] = "range ignored";
        }
      } catch (const std::runtime_error& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(test::Sha256Hex(test::ReadBytes(staged)), entry.sha256);
}

TEST_F(NginxTest, MissingFileIsReportedWithItsStatus) {
  // The error must show the path as listed, with its space and parentheses.
  const Entry missing{"Game Data/missing (2).bin", 10, std::string(64, '0')};
  try {
    PrepareFile(temp / L"missing.bin", missing, *files, Transfer({}));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The game download server returned HTTP 404 for Game Data/missing (2).bin.");
  }
}

}  // namespace
}  // namespace vexa
