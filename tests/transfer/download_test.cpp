// DownloadFile, DownloadRange, WriteResponseBody and ReleaseFiles against the in-process release
// server: resume points, the server's answers and every failure of a body.
#include "transfer/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/file_system.h"
#include "core/release_list.h"
#include "transfer/release_files.h"
#include "tests/support/error_text.h"
#include "tests/support/net_test_util.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::IsWindowsError;
using test::PatternBytes;

// The space, parentheses and plus sign all need percent-encoding in a request, and the folder part
// means the staged copy sits below a subfolder. The expected targets and messages further down
// spell this path out, so a change here has to be made there too.
constexpr char ReleasePath[] = "Game Data/(1)+x.txt";

// Each test starts with a published file of 100 pattern bytes and no staged copy of its own
// making. It stages what an earlier run would have left, downloads, then compares the copy, the
// requests the server saw and the progress log. The failure and flag tests build on the same
// helpers.
class DownloadTest : public test::TransferTest {
 protected:
  DownloadTest() { PublishFile(PatternBytes(100)); }

  // Keeps the copy in file before the bytes are moved into Publish; the other order would leave
  // file without its content. The file and its entry are replaced together, so a test may call
  // this again to work with a larger file.
  void PublishFile(std::string bytes) {
    file = bytes;
    entry = Publish(ReleasePath, std::move(bytes));
    std::filesystem::create_directories(Staged(entry).parent_path());
  }
  void Stage(std::string_view bytes) { test::WriteBytes(Staged(entry), bytes); }
  // A missing copy and an empty one both read as an empty string here, so a test that cares
  // whether the copy exists has to ask the file system itself.
  std::string StagedBytes() const {
    return std::filesystem::exists(Staged(entry)) ? test::ReadBytes(Staged(entry)) : std::string();
  }

  // The staged copy as the test left it, created empty when missing, as PrepareFile opens it.
  UniqueHandle OpenCopy() const {
    bool created = false;
    WinError error = 0;
    UniqueHandle copy = OpenOrCreateSharedReadWrite(Staged(entry), created, error);
    // This has to be EXPECT, since a fatal ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(copy.valid()) << "Windows error " << error;
    return copy;
  }
  // The fixture's pause flag and buffer, this test's stop flag and progress log.
  TransferContext Flagged() { return {cancel_, &stop, buffer_, progress}; }

  // The start is passed on as given and not checked against the copy, so a resume test has to
  // stage that many bytes first.
  void DownloadFrom(uint64_t start) {
    const UniqueHandle copy = OpenCopy();
    DownloadFile(files_, entry, copy, start, Flagged());
  }
  // The end is exclusive, so 25 to 50 asks for bytes 25 through 49. The copy must already exist,
  // which is why tests stage something first, even an empty string. The result is false when the
  // server answered with the whole file instead of the range.
  bool DownloadBytes(uint64_t start, uint64_t end) {
    const UniqueHandle copy = OpenStagedCopy(Staged(entry));
    return DownloadRange(files_, entry, copy, {start, end}, Flagged());
  }
  // Gets a response whose body is still unread, so that a test can hand it to WriteResponseBody
  // with positions or flags of its own choice. Flags that should affect only the body are set
  // after this call.
  HttpResponse WholeFileResponse() { return files_.Get(entry, 0, std::nullopt, Flagged()); }

  // The Range header of the only request so far; "" when it had none.
  std::string OnlyRange() const {
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    // The question mark keeps "no request at all" apart from "a request without a Range header",
    // which gives an empty string.
    return requests.empty() ? "?" : requests[0].Header("Range").value_or("");
  }

  // Progress calls of one response: (start, 0) first, then positions that add up their deltas to end.
  void ExpectProgress(uint64_t start, uint64_t end) const {
    // Guards the call to front() below, which would be undefined on an empty log.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), std::make_pair(start, uint64_t{0}));
    // For a resume at 10 of 100 bytes, the log might be (10, 0), (60, 50), (100, 40): each
    // position is the previous one plus its own delta. A second report with a zero delta fails the
    // check, so a download that announced one start and then restarted at another would be caught.
    uint64_t position = start;
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GT(calls[i].second, 0u);
      position += calls[i].second;
      EXPECT_EQ(calls[i].first, position);
    }
    EXPECT_EQ(position, end);
  }

  std::string file;
  Entry entry;
  std::atomic<bool> stop{false};
  // Position and delta of every progress report, in the order they came. There is no lock, so only
  // a download on the test's own thread may report here.
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  // Held as a member so that a test can put its own callback in place before the download asks for
  // the context.
  DownloadProgress progress = [this](uint64_t position, uint64_t delta) { calls.emplace_back(position, delta); };
};

TEST_F(DownloadTest, FreshDownloadWritesTheWholeFile) {
  DownloadFrom(0);
  EXPECT_EQ(StagedBytes(), file);
  EXPECT_EQ(OnlyRange(), "");
  EXPECT_EQ(server_.Requests()[0].target, "/vexa/Game%20Data/%281%29%2Bx.txt");
  ExpectProgress(0, 100);
}

// The earlier copy is longer than the 100-byte file, so bytes left behind its end would show up in
// the comparison.
TEST_F(DownloadTest, FreshDownloadReplacesAnyEarlierCopy) {
  Stage(std::string(300, 'Z'));
  DownloadFrom(0);
  EXPECT_EQ(StagedBytes(), file);
}

TEST_F(DownloadTest, ResumeAnsweredWithTheExactRangeContinuesAtTheOffset) {
  Stage(file.substr(0, 10));
  DownloadFrom(10);
  EXPECT_EQ(OnlyRange(), "bytes=10-");
  EXPECT_EQ(StagedBytes(), file);
  ExpectProgress(10, 100);
}

// Only the first 10 bytes are good. The 300 after them reach past the end of the file, so
// overwriting alone would leave a copy of 310 bytes.
TEST_F(DownloadTest, ResumeCutsWhatFollowsItsStart) {
  Stage(file.substr(0, 10) + std::string(300, 'Z'));
  DownloadFrom(10);
  EXPECT_EQ(OnlyRange(), "bytes=10-");
  EXPECT_EQ(StagedBytes(), file);
}

TEST_F(DownloadTest, ContentRangeIsComparedWithoutLetterCase) {
  server_.SetBehavior(ServerPath(entry), {.contentRange = "BYTES 10-99/100"});
  Stage(file.substr(0, 10));
  DownloadFrom(10);
  EXPECT_EQ(StagedBytes(), file);
}

// The whole body arrives although bytes from 10 on were asked for, so writing has to begin at 0.
// The progress log likewise starts at 0 and never mentions 10.
TEST_F(DownloadTest, ResumeAnsweredWith200RestartsFromZero) {
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true});
  Stage(std::string(10, 'Z'));  // wrong bytes: none of them may survive
  DownloadFrom(10);
  EXPECT_EQ(OnlyRange(), "bytes=10-");
  EXPECT_EQ(StagedBytes(), file);
  ExpectProgress(0, 100);
}

// Release files below a folder of the release (the client folder) and paths that need escaping.
struct FolderCase {
  // Put directly in front of the path, so a folder that isn't empty must end with a slash.
  const char* folder;
  const char* path;
  const char* target;
};

class ReleaseFilesTest : public test::TransferTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ReleaseFilesTest, AskForTheEscapedPathBelowTheirFolder) {
  const FolderCase& c = GetParam();
  const Entry entry = Publish(std::string(c.folder) + c.path, "bytes");
  const ReleaseFiles files(http_, c.folder);
  // The entry carries the path without the folder, although the file was published with it;
  // ReleaseFiles has to add the folder. The range 1 to 3 excludes its end, so the header reads
  // bytes=1-2.
  HttpResponse response = files.Get(Entry{c.path, 5, entry.sha256}, 1, 3, Transfer({}));
  EXPECT_EQ(response.status(), 206u);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, c.target);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=1-2");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ReleaseFilesTest,
    ::testing::Values(FolderCase{"", "bin/engine.dll", "/vexa/bin/engine.dll"},
                      FolderCase{"Client/", "bin/engine.dll", "/vexa/Client/bin/engine.dll"},
                      FolderCase{"Client/", "Game Data/(1)+x.txt", "/vexa/Client/Game%20Data/%281%29%2Bx.txt"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class ClientDirectoryTest : public test::TransferTest {};

// Both release flags are set here, and the content name wins: the target holds the digest and
// neither the client folder nor the file's path.
TEST_F(ClientDirectoryTest, AReleaseWithContentNamesHasItsFilesFetchedByDigest) {
  Release release;
  release.usesClientDirectory = true;
  release.contentNames = true;
  const std::string digest(64, 'd');
  const ReleaseFiles files(http_, release);
  HttpResponse response = files.Get(Entry{"bin/engine.dll", 5, digest}, 1, std::nullopt, Transfer({}));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/vexa/objects/" + digest);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=1-");
}

TEST_F(ClientDirectoryTest, ObjectsAreFetchedByDigestBelowTheBasePathEvenForAClientRelease) {
  const std::string digest(64, 'c');
  const ReleaseFiles files(http_, "Client/");
  HttpResponse response = files.GetByDigest(digest, 0, 40, Transfer({}));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/vexa/objects/" + digest);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=0-39");
}

TEST_F(ClientDirectoryTest, AReleaseThatUsesItHasItsFilesFetchedFromThere) {
  for (const bool client : {false, true}) {
    Release release;
    release.usesClientDirectory = client;
    const ReleaseFiles files(http_, release);
    HttpResponse response = files.Get(Entry{"bin/engine.dll", 5, std::string(64, '0')}, 0, std::nullopt, Transfer({}));
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // The server keeps the requests of both rounds, so the last one belongs to the current round.
    EXPECT_EQ(requests.back().target, client ? "/vexa/Client/bin/engine.dll" : "/vexa/bin/engine.dll");
  }
}

// Every way a response can fail. After each one the staged copy holds no foreign byte.
struct FailureCase {
  const char* name;
  // Also the number of correct bytes staged beforehand, as if an earlier run had stopped there.
  uint64_t start;
  std::optional<uint64_t> end;  // given: DownloadRange [start, end); none: DownloadFile from start
  test::Behavior behavior;
  std::string message;
  // False makes no claim about how much was written; the copy must then still be a correct
  // beginning of the file.
  bool nothingWritten;  // the staged copy keeps exactly its first start bytes
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The thrown text is compared in full with these messages, so a change of wording in the download
// code must be repeated here.
const std::string RangeMessage = "The download server returned an unexpected byte range for Game Data/(1)+x.txt.";
const std::string ShortMessage = "The download was interrupted. Retry to continue.";
const std::string LongMessage = "The download server returned more data than expected for Game Data/(1)+x.txt.";
std::string StatusMessage(int status) {
  return "The game download server returned HTTP " + std::to_string(status) + " for Game Data/(1)+x.txt.";
}

class DownloadFailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FailsWithItsMessage) {
  const FailureCase& c = GetParam();
  server_.SetBehavior(ServerPath(entry), c.behavior);
  const std::string before = file.substr(0, c.start);
  // A fresh whole-file case starts with no copy, because opening it creates one. A range case
  // needs the copy to exist, so it is always staged.
  if (c.start > 0 || c.end) Stage(before);
  const auto error = ErrorOf([&] {
    if (c.end) {
      DownloadBytes(c.start, *c.end);
    } else {
      DownloadFrom(c.start);
    }
  });
  EXPECT_EQ(error, c.message);
  const std::string after = StagedBytes();
  // The copy must equal the file's first bytes of the same count. A copy longer than the file
  // fails as well, because substr stops at the file's end: 101 bytes would be compared with 100.
  EXPECT_EQ(after, file.substr(0, after.size())) << "foreign bytes in the staged copy";
  if (c.nothingWritten) {
    EXPECT_EQ(after, before);
  }
}

// Short and cut bodies may leave correct bytes behind, while a refused status, range or excess
// length leaves the copy as it was. The exception is the whole file sent in answer to a resume: it
// restarts at 0, so the ten staged bytes need not survive. Case names become test names and may
// hold only letters, digits and underscores.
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
  EXPECT_EQ(StagedBytes(), std::string(25, '\0') + file.substr(25, 25));  // the gap before it reads as zeros
  ExpectProgress(25, 50);
}

// A whole-file download cuts what follows its start, but a range must not: other ranges may
// already have written their bytes there.
TEST_F(DownloadTest, RangeLeavesTheRestOfTheCopyAlone) {
  Stage(std::string(100, 'Z'));
  EXPECT_TRUE(DownloadBytes(25, 50));
  EXPECT_EQ(StagedBytes(), std::string(25, 'Z') + file.substr(25, 25) + std::string(50, 'Z'));
}

TEST_F(DownloadTest, IgnoredRangeReturnsFalseWithoutWriting) {
  server_.SetBehavior(ServerPath(entry), {.ignoreRange = true});
  Stage(std::string(10, 'Z'));
  EXPECT_FALSE(DownloadBytes(25, 50));
  EXPECT_EQ(StagedBytes(), std::string(10, 'Z'));
  // Not even the opening report with a zero delta is made, so the caller can fall back to another
  // download without taking progress back.
  EXPECT_TRUE(calls.empty());
}

// A range writes into an existing copy only; a missing copy is never created.
TEST_F(DownloadTest, MissingCopyCannotBeOpenedForRanges) {
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { OpenStagedCopy(Staged(entry)); }), "Could not open the download file"));
  EXPECT_FALSE(std::filesystem::exists(Staged(entry)));
}

TEST_F(DownloadTest, FolderInPlaceOfTheCopyCannotBeOpened) {
  std::filesystem::create_directories(Staged(entry));
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { OpenStagedCopy(Staged(entry)); }), "Could not open the download file"));
}

// Four threads, one client, one staged copy: each range lands at its own offsets.
TEST_F(DownloadTest, FourRangesShareOneCopy) {
  // The three extra bytes make the size 1048579, which four does not divide, so the ranges differ
  // in length.
  PublishFile(PatternBytes(1024 * 1024 + 3));
  Stage("");
  const uint64_t size = file.size();
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates.
  std::vector<std::string> errors(4);
  std::vector<std::thread> threads;
  for (uint64_t i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while earlier threads run; the
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      // Each thread reads into its own buffer; in the fixture's shared one the blocks would
      // overwrite each other.
      std::vector<std::byte> own(ReadBufferSize);
      errors[i] = ErrorOf([&] {
        const UniqueHandle copy = OpenStagedCopy(Staged(entry));
        // Multiplying before dividing makes each end the next start: the cuts fall at 262144,
        // 524289 and 786434, with no gap or overlap. The empty callback keeps the threads away
        // from the unlocked progress log.
        DownloadRange(files_, entry, copy, {size * i / 4, size * (i + 1) / 4},
                      TransferContext{cancel_, &stop, own, {}});
      });
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) EXPECT_EQ(error, test::NoError);
  EXPECT_TRUE(StagedBytes() == file);
}

// A pause or a stopped pool ends the body after the block in hand; what arrived stays on disk.
class DownloadFlagTest : public DownloadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadFlagTest, FlagSetMidBodyStopsAfterTheCurrentBlock) {
  const bool pause = GetParam();
  // Far more than one block, so the body is still unfinished when the flag is seen.
  PublishFile(PatternBytes(4 * 1024 * 1024));
  progress = [&](uint64_t position, uint64_t delta) {
    calls.emplace_back(position, delta);
    // The opening report has a zero delta and must not set the flag; the first block written does.
    // That gives exactly two reports: the start and that block.
    if (delta > 0) (pause ? cancel_ : stop) = true;
  };
  EXPECT_EQ(ErrorOf([&] { DownloadFrom(0); }), pause ? PausedMessage : StoppedMessage);
  ASSERT_EQ(calls.size(), 2u);
  const std::string kept = StagedBytes();
  EXPECT_EQ(kept.size(), calls.back().first);
  EXPECT_LT(kept.size(), file.size());
  EXPECT_TRUE(kept == file.substr(0, kept.size()));
}

INSTANTIATE_TEST_SUITE_P(Flags, DownloadFlagTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pause" : "Stop"; });

TEST_F(DownloadTest, FlagSetBeforeTheBodyLeavesTheCopyUntouched) {
  Stage(file.substr(0, 10));
  HttpResponse response = WholeFileResponse();
  // Set only after the response has arrived, so it is the body writer that meets the flag, before
  // it cuts the copy or reports a start.
  cancel_ = true;
  const UniqueHandle copy = OpenCopy();
  EXPECT_EQ(ErrorOf([&] { WriteResponseBody(entry, response, copy, {0, 100}, Flagged()); }), PausedMessage);
  EXPECT_EQ(StagedBytes(), file.substr(0, 10));
  EXPECT_TRUE(calls.empty());
}

TEST_F(DownloadTest, PositionThatCannotBeSetIsReported) {
  HttpResponse response = WholeFileResponse();
  // File positions are signed 64-bit numbers, in which this value is negative and therefore can't
  // be set.
  const uint64_t negative = uint64_t{1} << 63;
  const UniqueHandle copy = OpenCopy();
  EXPECT_TRUE(IsWindowsError(
      ErrorOf([&] { WriteResponseBody(entry, response, copy, {negative, negative + 100}, Flagged()); }),
      "Could not resume writing the download"));
}

// The block is written across the largest file size the file system allows (16 TiB less one
// block on ext4), so the write comes up short.
TEST_F(DownloadTest, ShortWriteIsReported) {
  HttpResponse response = WholeFileResponse();
  // With a limit of 2^44 - 4096 bytes, the 100-byte block starts 50 bytes below it: the first 50
  // bytes fit and the other 50 do not.
  const uint64_t nearTheLimit = (uint64_t{1} << 44) - 4096 - 50;
  const UniqueHandle copy = OpenCopy();
  const auto error =
      ErrorOf([&] { WriteResponseBody(entry, response, copy, {nearTheLimit, nearTheLimit + 100}, Flagged()); });
  // Where the file system has a higher limit the write succeeds in full, and there is no short
  // write to check.
  if (error == test::NoError) GTEST_SKIP() << "this file system stores files beyond 16 TiB";
  EXPECT_EQ(error, "Could not save the download. Check permissions and free space (Windows error 39).");
}

TEST_F(DownloadTest, BodyThatCannotBeReadIsReported) {
  HttpResponse response = WholeFileResponse();
  response.Close();  // the request handle is gone: every read fails
  const UniqueHandle copy = OpenCopy();
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { WriteResponseBody(entry, response, copy, {0, 100}, Flagged()); }),
                             "The download was interrupted"));
}

}  // namespace
}  // namespace vexa
