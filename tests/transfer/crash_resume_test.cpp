// A parallel download whose process is ended abruptly: the next run trusts only what the record
// says is in the staged copy, fetches the rest again and ends with a verified file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <fstream>
#include <thread>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "transfer/parallel_download.h"
#include "transfer/resume_record.h"
#include "tests/support/child_process.h"
#include "tests/transfer/transfer_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::MiB;
using test::PatternBytes;

// The download the child process runs, handed over as a small file in its working folder.
constexpr wchar_t JobFileName[] = L"range-job.txt";

struct RangeJob {
  std::string baseUrl, stagedPath, recordPath;
  Entry entry;
};

void WriteJob(const fs::path& folder, const RangeJob& job) {
  std::ofstream out(folder / JobFileName, std::ios::binary);
  out << job.baseUrl << '\n' << job.stagedPath << '\n' << job.recordPath << '\n'
      << job.entry.path << '\n' << job.entry.size << '\n' << job.entry.sha256 << '\n';
}

RangeJob ReadJob(const fs::path& folder) {
  std::ifstream in(folder / JobFileName, std::ios::binary);
  RangeJob job;
  std::getline(in, job.baseUrl);
  std::getline(in, job.stagedPath);
  std::getline(in, job.recordPath);
  std::getline(in, job.entry.path);
  in >> job.entry.size >> job.entry.sha256;
  if (!in) throw std::runtime_error("no download job in the working folder");
  return job;
}

// Runs only inside the child process that the crash test starts (with this test named in
// --gtest_filter and disabled tests allowed); a plain test run skips it.
TEST(RangeDownloaderChild, DISABLED_RunParallelDownloadOfTheJobFile) {
  const RangeJob job = ReadJob(fs::current_path());
  Http http(ToWide(job.baseUrl));
  const CancelFlag cancel{false};
  std::vector<std::byte> buffer(ReadBufferSize);
  PrepareParallel(ToWide(job.stagedPath), ToWide(job.recordPath), job.entry, ReleaseFiles(http, ""),
                  TransferContext{cancel, nullptr, buffer, {}});
}

// The same download recording its progress every 512 KiB, as resilient transfers do every 8 MiB.
TEST(RangeDownloaderChild, DISABLED_RunParallelDownloadRecordingAsItGoes) {
  const RangeJob job = ReadJob(fs::current_path());
  Http http(ToWide(job.baseUrl));
  const CancelFlag cancel{false};
  std::vector<std::byte> buffer(ReadBufferSize);
  PrepareParallel(ToWide(job.stagedPath), ToWide(job.recordPath), job.entry, ReleaseFiles(http, ""),
                  TransferContext{cancel, nullptr, buffer, {}}, RecordSchedule{512 * 1024, std::chrono::seconds(2)});
}

class CrashResumeTest : public test::TransferTest {};

// A download that records as it goes and is ended abruptly in the middle leaves a record past
// every range's start, each claimed byte right, and the next run fetches only the rest.
TEST_F(CrashResumeTest, APeriodicRecordSurvivesAnAbruptEnd) {
  const std::string bytes = PatternBytes(16 * MiB, 12);
  const Entry entry = Publish("content/pak02.vpk", bytes);
  const RangeBounds bounds = RangeBoundaries(entry.size);
  server_.SetBehavior(ServerPath(entry), {.stallAfter = 3 * MiB, .times = 4});
  test::TempDir jobFolder;
  WriteJob(jobFolder.path(), {ToUtf8(server_.BaseUrl()), ToUtf8(Staged(entry).wstring()),
                              ToUtf8(Record(entry).wstring()), entry});
  std::optional<RangePositions> recorded;
  {
    test::RunningChild child(test::ExecutableFolder() / L"transfer_tests.exe",
                             {L"--gtest_filter=RangeDownloaderChild.*RecordingAsItGoes",
                              L"--gtest_also_run_disabled_tests", L"--gtest_brief=1"},
                             jobFolder.path());
    ASSERT_TRUE(server_.WaitForStall(4, 60000)) << "the child process did not start its four ranges";
    // The child reads what the server sent and records it; wait until a record shows at least
    // 2 MiB of every range. The record must come from the download running, not from it ending:
    // the child's ranges give up, and record where they stopped, only after the 15 s receive
    // time-out, so the wait ends well before that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (fs::exists(Record(entry))) {
        recorded = ReadResumeRecord(Record(entry), bounds, fs::file_size(Staged(entry)));
        bool ahead = recorded.has_value();
        for (int i = 0; ahead && i < RangeCount; ++i) ahead = (*recorded)[i] >= bounds[i] + 2 * MiB;
        if (ahead) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no record past 2 MiB of every range";
      ASSERT_FALSE(child.Wait(20)) << "the child process ended before it recorded its progress";
    }
    child.Terminate();
  }
  server_.DropConnections();
  server_.ClearBehavior(ServerPath(entry));

  const std::string staged = test::FileBytes(Staged(entry));
  const auto afterCrash = ReadResumeRecord(Record(entry), bounds, staged.size());
  ASSERT_TRUE(afterCrash.has_value());
  for (int i = 0; i < RangeCount; ++i) {
    EXPECT_GT((*afterCrash)[i], bounds[i]) << "range " << i;
    EXPECT_LE((*afterCrash)[i], bounds[i] + 3 * MiB) << "range " << i;
  }
  EXPECT_TRUE(test::ClaimedBytesMatch(staged, bytes, bounds, *afterCrash));

  server_.ClearRequests();
  EXPECT_TRUE(PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer({})));
  std::vector<std::string> expected;
  for (int i = 0; i < RangeCount; ++i) expected.push_back(test::RangeValue((*afterCrash)[i], bounds[i + 1]));
  EXPECT_EQ(RangesRequested(entry), test::Sorted(expected));
  EXPECT_TRUE(test::FileBytes(Staged(entry)) == bytes);
}

TEST_F(CrashResumeTest, AnAbruptEndLeavesNothingTrustedThatTheRecordDoesNotCover) {
  const std::string bytes = PatternBytes(16 * MiB, 11);
  const Entry entry = Publish("content/pak01.vpk", bytes);
  const RangeBounds bounds = RangeBoundaries(entry.size);

  // A first run pauses after some data, leaving a record with progress in every range.
  server_.SetBehavior(ServerPath(entry), {.stallAfter = 1 * MiB, .times = 4});
  std::string error;
  std::thread first([&] {
    error = test::ErrorOf([&] { PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer({})); });
  });
  const bool firstStalled = server_.WaitForStall(4, 30000);
  cancel_ = true;
  server_.ReleaseStalls();
  first.join();
  ASSERT_TRUE(firstStalled);
  ASSERT_EQ(error, PausedMessage);
  cancel_ = false;
  const auto recorded = ReadResumeRecord(Record(entry), bounds, fs::file_size(Staged(entry)));
  ASSERT_TRUE(recorded.has_value());

  // A second run in another process resumes the four ranges and is ended abruptly once the
  // server has sent each range more data.
  server_.SetBehavior(ServerPath(entry), {.stallAfter = 1 * MiB, .times = 4});
  server_.ClearRequests();
  test::TempDir jobFolder;
  WriteJob(jobFolder.path(), {ToUtf8(server_.BaseUrl()), ToUtf8(Staged(entry).wstring()),
                              ToUtf8(Record(entry).wstring()), entry});
  {
    test::RunningChild child(test::ExecutableFolder() / L"transfer_tests.exe",
                             {L"--gtest_filter=RangeDownloaderChild.*", L"--gtest_also_run_disabled_tests",
                              L"--gtest_brief=1"},
                             jobFolder.path());
    const bool childStalled = server_.WaitForStall(4, 60000);
    child.Terminate();
    ASSERT_TRUE(childStalled) << "the child process did not start its four ranges";
  }
  server_.DropConnections();
  server_.ClearBehavior(ServerPath(entry));

  // The record on disk is still the one from before the crash, and every byte it claims is in
  // the staged copy.
  std::string staged = test::FileBytes(Staged(entry));
  const auto afterCrash = ReadResumeRecord(Record(entry), bounds, staged.size());
  ASSERT_TRUE(afterCrash.has_value());
  EXPECT_EQ(*afterCrash, *recorded);
  EXPECT_TRUE(test::ClaimedBytesMatch(staged, bytes, bounds, *afterCrash));

  // Whatever the killed process wrote beyond the recorded positions is not part of the record:
  // spoil it, as if it had never reached the disk. The next run must fetch it again.
  for (int i = 0; i < RangeCount; ++i) {
    const uint64_t from = (*afterCrash)[i];
    const uint64_t to = std::min<uint64_t>({from + 1 * MiB, bounds[i + 1], staged.size()});
    if (from < to) staged.replace(from, to - from, to - from, '#');
  }
  test::WriteBytes(Staged(entry), staged);

  server_.ClearRequests();
  EXPECT_TRUE(PrepareParallel(Staged(entry), Record(entry), entry, files_, Transfer({})));
  std::vector<std::string> expected;
  for (int i = 0; i < RangeCount; ++i) {
    if ((*afterCrash)[i] < bounds[i + 1]) expected.push_back(test::RangeValue((*afterCrash)[i], bounds[i + 1]));
  }
  EXPECT_EQ(RangesRequested(entry), test::Sorted(expected));
  EXPECT_TRUE(test::FileBytes(Staged(entry)) == bytes);
  EXPECT_FALSE(fs::exists(Record(entry)));
}

}  // namespace
}  // namespace vexa
