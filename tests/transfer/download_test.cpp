// DownloadFile, DownloadRange, CheckContentRange and WriteResponseBody against the in-process
// release server: resume points, the server's answers and every failure of a body.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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

using test::Behavior;
using test::ErrorOf;
using test::PatternBytes;
using test::IsWindowsError;

constexpr char ReleasePath[] = "Game Data/(1)+x.txt";
constexpr char ServerPath[] = "/vexa/Game Data/(1)+x.txt";

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() { Publish(PatternBytes(100)); }

  void Publish(std::string bytes) {
    file = std::move(bytes);
    server.Put(ServerPath, file);
    entry = Entry{ReleasePath, file.size(), test::Sha256Hex(file)};
    std::filesystem::create_directories(staged.parent_path());
  }
  void Stage(std::string_view bytes) { test::WriteBytes(staged, bytes); }
  std::string Staged() const { return std::filesystem::exists(staged) ? test::ReadBytes(staged) : std::string(); }

  void DownloadFrom(uint64_t start) { DownloadFile(http, entry, staged, start, buffer, cancel, progress, &stop); }
  bool DownloadBytes(uint64_t start, uint64_t end) {
    return DownloadRange(http, entry, staged, start, end, buffer, cancel, progress, &stop);
  }

  // The Range header of the only request so far; "" when it had none.
  std::string OnlyRange() const {
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? "?" : requests[0].Header("Range").value_or("");
  }

  // Progress calls of one response: (start, 0) first, then positions that add up their deltas to end.
  void ExpectProgress(uint64_t start, uint64_t end) const {
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), std::make_pair(start, uint64_t{0}));
    uint64_t position = start;
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GT(calls[i].second, 0u);
      position += calls[i].second;
      EXPECT_EQ(calls[i].first, position);
    }
    EXPECT_EQ(position, end);
  }

  test::ReleaseServer server;
  test::TempDir temp;
  Http http{server.BaseUrl()};
  std::filesystem::path staged = temp / L"staging" / L"Game Data" / L"(1)+x.txt";
  std::string file;
  Entry entry;
  std::vector<std::byte> buffer = std::vector<std::byte>(ReadBufferSize);
  CancelFlag cancel{false};
  std::atomic<bool> stop{false};
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  DownloadProgress progress = [this](uint64_t position, uint64_t delta) { calls.emplace_back(position, delta); };
};

TEST_F(DownloadTest, FreshDownloadWritesTheWholeFile) {
  DownloadFrom(0);
  EXPECT_EQ(Staged(), file);
  EXPECT_EQ(OnlyRange(), "");
  EXPECT_EQ(server.Requests()[0].target, "/vexa/Game%20Data/%281%29%2Bx.txt");
  ExpectProgress(0, 100);
}

TEST_F(DownloadTest, FreshDownloadReplacesAnyEarlierCopy) {
  Stage(std::string(300, 'Z'));
  DownloadFrom(0);
  EXPECT_EQ(Staged(), file);
}

TEST_F(DownloadTest, ResumeAnsweredWithTheExactRangeContinuesAtTheOffset) {
  Stage(file.substr(0, 10));
  DownloadFrom(10);
  EXPECT_EQ(OnlyRange(), "bytes=10-");
  EXPECT_EQ(Staged(), file);
  ExpectProgress(10, 100);
}

TEST_F(DownloadTest, ContentRangeIsComparedWithoutLetterCase) {
  server.SetBehavior(ServerPath, {.contentRange = "BYTES 10-99/100"});
  Stage(file.substr(0, 10));
  DownloadFrom(10);
  EXPECT_EQ(Staged(), file);
}

TEST_F(DownloadTest, ResumeAnsweredWith200RestartsFromZero) {
  server.SetBehavior(ServerPath, {.ignoreRange = true});
  Stage(std::string(10, 'Z'));  // wrong bytes: none of them may survive
  DownloadFrom(10);
  EXPECT_EQ(OnlyRange(), "bytes=10-");
  EXPECT_EQ(Staged(), file);
  ExpectProgress(0, 100);
}

// Every way a response can fail. After each one the staged copy holds no foreign byte and no
// handle to it is left open.
struct FailureCase {
  const char* name;
  uint64_t start;
  std::optional<uint64_t> end;  // given: DownloadRange [start, end); none: DownloadFile from start
  Behavior behavior;
  std::string message;
  bool nothingWritten;  // the staged copy keeps exactly its first start bytes
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const std::string RangeMessage = "The download server returned an unexpected byte range for Game Data/(1)+x.txt.";
const std::string ShortMessage = "The download was interrupted. Retry to continue.";
const std::string LongMessage = "The download server returned more data than expected for Game Data/(1)+x.txt.";
std::string StatusMessage(int status) {
  return "The game download server returned HTTP " + std::to_string(status) + " for Game Data/(1)+x.txt.";
}

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FailsWithItsMessage) {
  const FailureCase& c = GetParam();
  server.SetBehavior(ServerPath, c.behavior);
  const std::string before = file.substr(0, c.start);
  if (c.start > 0 || c.end) Stage(before);
  const auto error = ErrorOf([&] {
    if (c.end) {
      DownloadBytes(c.start, *c.end);
    } else {
      DownloadFrom(c.start);
    }
  });
  EXPECT_EQ(error, c.message);
  const std::string after = Staged();
  EXPECT_EQ(after, file.substr(0, after.size())) << "foreign bytes in the staged copy";
  if (c.nothingWritten) {
    EXPECT_EQ(after, before);
  }
  if (std::filesystem::exists(staged)) {
    EXPECT_TRUE(test::NoHandleOpen(staged));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", 0, {}, {.status = 404}, StatusMessage(404), true},
        FailureCase{"ServerErrorOnResume", 10, {}, {.status = 500}, StatusMessage(500), true},
        FailureCase{"MovedPermanently", 0, {}, {.status = 301}, StatusMessage(301), true},
        FailureCase{"Found", 0, {}, {.status = 302}, StatusMessage(302), true},
        FailureCase{"PartialAnswerWithoutRange", 0, {}, {.status = 206}, StatusMessage(206), true},
        FailureCase{"AsteriskTotal", 10, {}, {.contentRange = "bytes 10-99/*"}, RangeMessage, true},
        FailureCase{"OtherStart", 10, {}, {.contentRange = "bytes 11-99/100"}, RangeMessage, true},
        FailureCase{"OtherEnd", 10, {}, {.contentRange = "bytes 10-98/100"}, RangeMessage, true},
        FailureCase{"OtherTotal", 10, {}, {.contentRange = "bytes 10-99/1000"}, RangeMessage, true},
        FailureCase{"OtherUnit", 10, {}, {.contentRange = "items 10-99/100"}, RangeMessage, true},
        FailureCase{"MissingContentRange", 10, {}, {.contentRange = ""}, RangeMessage, true},
        FailureCase{"LongContentRange", 10, {}, {.contentRange = "bytes 10-99/100" + std::string(150, ' ') + "x"},
                    RangeMessage, true},
        FailureCase{"OneByteShort", 0, {}, {.shortBy = 1}, ShortMessage, false},
        FailureCase{"OneByteShortOnResume", 10, {}, {.shortBy = 1}, ShortMessage, false},
        FailureCase{"ConnectionClosedEarly", 0, {}, {.cutBy = 1}, ShortMessage, false},
        FailureCase{"ConnectionClosedEarlyOnResume", 10, {}, {.cutBy = 40}, ShortMessage, false},
        FailureCase{"OneByteLong", 0, {}, {.extraBytes = 1}, LongMessage, true},
        FailureCase{"OneByteLongOnResume", 10, {}, {.extraBytes = 1}, LongMessage, true},
        FailureCase{"WholeFileOneByteLongOnResume", 10, {}, {.ignoreRange = true, .extraBytes = 1}, LongMessage,
                    false},
        FailureCase{"RangeNotFound", 25, 50, {.status = 404}, StatusMessage(404), true},
        FailureCase{"RangeAnsweredWithOtherRange", 25, 50, {.contentRange = "bytes 25-99/100"}, RangeMessage, true},
        FailureCase{"RangeAsteriskTotal", 25, 50, {.contentRange = "bytes 25-49/*"}, RangeMessage, true},
        FailureCase{"RangeOneByteShort", 25, 50, {.shortBy = 1}, ShortMessage, false},
        FailureCase{"RangeOneByteLong", 25, 50, {.extraBytes = 1}, LongMessage, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, RangeIsWrittenAtItsOffsets) {
  Stage("");
  EXPECT_TRUE(DownloadBytes(25, 50));
  EXPECT_EQ(OnlyRange(), "bytes=25-49");
  EXPECT_EQ(Staged(), std::string(25, '\0') + file.substr(25, 25));  // the gap before it reads as zeros
  ExpectProgress(25, 50);
}

TEST_F(DownloadTest, RangeLeavesTheRestOfTheCopyAlone) {
  Stage(std::string(100, 'Z'));
  EXPECT_TRUE(DownloadBytes(25, 50));
  EXPECT_EQ(Staged(), std::string(25, 'Z') + file.substr(25, 25) + std::string(50, 'Z'));
}

TEST_F(DownloadTest, IgnoredRangeReturnsFalseWithoutWriting) {
  server.SetBehavior(ServerPath, {.ignoreRange = true});
  Stage(std::string(10, 'Z'));
  EXPECT_FALSE(DownloadBytes(25, 50));
  EXPECT_EQ(Staged(), std::string(10, 'Z'));
  EXPECT_TRUE(calls.empty());
}

TEST_F(DownloadTest, RangeIntoAMissingCopyCannotOpenIt) {
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { DownloadBytes(25, 50); }), "Could not open the download file"));
  EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST_F(DownloadTest, FolderInPlaceOfTheCopyCannotBeOpened) {
  std::filesystem::create_directories(staged);
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { DownloadFrom(0); }), "Could not open the download file"));
}

// Four threads, one client, one staged copy: each range lands at its own offsets.
TEST_F(DownloadTest, FourRangesShareOneCopy) {
  Publish(PatternBytes(1024 * 1024 + 3));
  Stage("");
  const uint64_t size = file.size();
  std::vector<std::string> errors(4);
  std::vector<std::thread> threads;
  for (uint64_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      std::vector<std::byte> own(ReadBufferSize);
      errors[i] = ErrorOf([&] {
        DownloadRange(http, entry, staged, size * i / 4, size * (i + 1) / 4, own, cancel,
                      [](uint64_t, uint64_t) {}, &stop);
      });
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) EXPECT_EQ(error, test::NoError);
  EXPECT_TRUE(Staged() == file);
}

// A pause or a stopped pool ends the body after the block in hand; what arrived stays on disk.
class DownloadFlagTest : public DownloadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadFlagTest, FlagSetMidBodyStopsAfterTheCurrentBlock) {
  const bool pause = GetParam();
  Publish(PatternBytes(4 * 1024 * 1024));
  progress = [&](uint64_t position, uint64_t delta) {
    calls.emplace_back(position, delta);
    if (delta > 0) (pause ? cancel : stop) = true;
  };
  EXPECT_EQ(ErrorOf([&] { DownloadFrom(0); }), pause ? PausedMessage : StoppedMessage);
  ASSERT_EQ(calls.size(), 2u);
  const std::string kept = Staged();
  EXPECT_EQ(kept.size(), calls.back().first);
  EXPECT_LT(kept.size(), file.size());
  EXPECT_TRUE(kept == file.substr(0, kept.size()));
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

INSTANTIATE_TEST_SUITE_P(Flags, DownloadFlagTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pause" : "Stop"; });

TEST_F(DownloadTest, FlagSetBeforeTheBodyLeavesTheCopyUntouched) {
  HttpResponse response = http.Get(EscapeUrlPath(ReleasePath), 0, std::nullopt, cancel, nullptr);
  cancel = true;
  EXPECT_EQ(ErrorOf([&] {
              WriteResponseBody(entry, response, staged, 0, 100, true, buffer, cancel, progress, nullptr);
            }),
            PausedMessage);
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_TRUE(calls.empty());
}

TEST_F(DownloadTest, PositionThatCannotBeSetIsReported) {
  HttpResponse response = http.Get(EscapeUrlPath(ReleasePath), 0, std::nullopt, cancel, nullptr);
  const uint64_t negative = uint64_t{1} << 63;
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] {
                               WriteResponseBody(entry, response, staged, negative, negative + 100, true, buffer,
                                                 cancel, progress, nullptr);
                             }),
                             "Could not resume writing the download"));
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

// The block is written across the largest file size the file system allows (16 TiB less one
// block on ext4), so the write comes up short.
TEST_F(DownloadTest, ShortWriteIsReported) {
  HttpResponse response = http.Get(EscapeUrlPath(ReleasePath), 0, std::nullopt, cancel, nullptr);
  const uint64_t nearTheLimit = (uint64_t{1} << 44) - 4096 - 50;
  const auto error = ErrorOf([&] {
    WriteResponseBody(entry, response, staged, nearTheLimit, nearTheLimit + 100, true, buffer, cancel, progress,
                      nullptr);
  });
  if (error == test::NoError) GTEST_SKIP() << "this file system stores files beyond 16 TiB";
  EXPECT_EQ(error, "Could not save the download. Check permissions and free space (Windows error 39).");
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

TEST_F(DownloadTest, BodyThatCannotBeReadIsReported) {
  HttpResponse response = http.Get(EscapeUrlPath(ReleasePath), 0, std::nullopt, cancel, nullptr);
  response.Close();  // the request handle is gone: every read fails
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] {
                               WriteResponseBody(entry, response, staged, 0, 100, true, buffer, cancel, progress,
                                                 nullptr);
                             }),
                             "The download was interrupted"));
  EXPECT_TRUE(test::NoHandleOpen(staged));
}

}  // namespace
}  // namespace vexa
