// The progress arithmetic of a PrepareFiles call.
#include "transfer/file_progress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexa {
namespace {

// One entry per callback in each vector, so the same index in all three belongs to the same
// report.
struct Seen {
  std::vector<int32_t> percents;
  std::vector<uint64_t> downloaded;
  std::vector<std::wstring> files;
};

// The names and sizes of the files of one PrepareFiles call, kept while a FileProgress reads them.
struct Files {
  // NameOf hands out views into these strings, so a Files must outlive the FileProgress built from
  // it, and adding a name during reporting could leave a view dangling.
  std::vector<std::wstring> names;
  uint64_t total = 0;

  Files(std::initializer_list<std::pair<std::wstring, uint64_t>> files) {
    for (const auto& [name, size] : files) Add(name, size);
  }
  void Add(std::wstring name, uint64_t size) {
    names.push_back(std::move(name));
    total += size;
  }
  FileProgress::NameOf NameOf() const {
    return [this](size_t index) { return std::wstring_view(names[index]); };
  }
};

// The returned callback holds a reference to seen, which therefore has to outlive it. The status
// text is checked here, once per report.
ProgressCallback Recorder(Seen& seen) {
  return [&seen](const Progress& p) {
    seen.percents.push_back(p.percent);
    seen.downloaded.push_back(p.downloadedBytes);
    seen.files.push_back(p.file);
    EXPECT_EQ(p.status, L"Downloading and preparing game files\u2026");
  };
}

TEST(FileProgress, RestartFromZeroLowersPreparedButNeverThePercentage) {
  Progress record;
  record.downloadedBytes = 7;  // carried over from earlier phases of the same run
  Seen seen;
  const ProgressCallback callback = Recorder(seen);
  const Files files{{L"a.pak", 100}, {L"b.pak", 100}};
  FileProgress progress(files.names.size(), files.total, files.NameOf(), record, callback);

  progress.ReportFileProgress(0, 0, 0);
  progress.ReportFileProgress(0, 60, 60);    // 60 prepared: 10 + 25 = 35
  progress.ReportFileProgress(1, 100, 100);  // 160 prepared: 10 + 68 = 78
  progress.ReportFileProgress(0, 0, 0);      // file a answered with 200: starts again at 0, 100 prepared
  progress.ReportFileProgress(0, 30, 30);    // 130 prepared: 10 + 55 = 65, the bar stays at 78
  progress.ReportFileProgress(0, 60, 30);    // 160 prepared again: 78
  progress.ReportFileProgress(0, 99, 39);    // 199 prepared: 10 + 84 = 94
  progress.ReportFileProgress(0, 100, 1);    // 200 prepared: 95

  // Each value is 10 + prepared * 85 / total, rounded down, unless an earlier report was higher.
  // With 60 of 200 prepared, 5100 / 200 gives 25, hence 35.
  EXPECT_EQ(seen.percents, (std::vector<int32_t>{10, 35, 78, 78, 78, 78, 94, 95}));
  // This is the carried-over 7 plus the sum of the deltas. A restart takes nothing back, so 200
  // bytes of files end at 267: the first 60 bytes of a.pak were received twice.
  EXPECT_EQ(seen.downloaded, (std::vector<uint64_t>{7, 67, 167, 167, 197, 227, 266, 267}));
  EXPECT_EQ(seen.files, (std::vector<std::wstring>{L"a.pak", L"a.pak", L"b.pak", L"a.pak", L"a.pak", L"a.pak",
                                                   L"a.pak", L"a.pak"}));
}

TEST(FileProgress, UpdatesOfZeroBytesReportTen) {
  Progress record;
  Seen seen;
  const ProgressCallback callback = Recorder(seen);
  // The total is 0 here, so the percentage can't come from a division by it.
  const Files files{{L"empty1", 0}, {L"empty2", 0}};
  FileProgress progress(files.names.size(), files.total, files.NameOf(), record, callback);
  progress.ReportFileProgress(0, 0, 0);
  progress.ReportFileProgress(1, 0, 0);
  EXPECT_EQ(seen.percents, (std::vector<int32_t>{10, 10}));
}

TEST(FileProgress, CompletionIs95AndAnEmptyCallbackIsAllowed) {
  Progress record;
  // Calling an empty std::function throws, so FileProgress has to test it first and still update
  // the record.
  const ProgressCallback none;
  const uint64_t big = 5ull << 30;  // prepared * 85 needs 64 bits
  const Files files{{L"a", big}, {L"b", 1}};
  FileProgress progress(files.names.size(), files.total, files.NameOf(), record, none);
  progress.ReportFileProgress(0, big, big);
  // One byte of the total is outstanding, and rounding down keeps the share at 84 of 85.
  EXPECT_EQ(record.percent, 94);
  progress.ReportFileProgress(1, 1, 1);
  EXPECT_EQ(record.percent, 95);
  EXPECT_EQ(record.downloadedBytes, big + 1);
}

TEST(FileProgress, ConcurrentReportsAreSerialisedAndAddUp) {
  Progress record;
  // A plain int is enough because the progress lock guards the callback. Without that lock the
  // counter itself would be a data race.
  int inside = 0;
  int32_t last = 0;
  const ProgressCallback callback = [&](const Progress& p) {
    // The callback runs under the progress lock: never two at once, percent never lower.
    EXPECT_EQ(++inside, 1);
    EXPECT_GE(p.percent, last);
    last = p.percent;
    --inside;
  };
  constexpr int Count = 4;
  constexpr uint64_t Blocks = 2000;
  Files files{};
  for (int i = 0; i < Count; ++i) files.Add(L"f" + std::to_wstring(i), Blocks * 10);
  FileProgress progress(files.names.size(), files.total, files.NameOf(), record, callback);

  std::vector<std::thread> threads;
  for (int i = 0; i < Count; ++i) {
    threads.emplace_back([&progress, i] {
      // The position is cumulative within one file while the delta is the 10 new bytes. Each
      // thread has its own file index, so positions within a file arrive in order.
      for (uint64_t block = 1; block <= Blocks; ++block) progress.ReportFileProgress(i, block * 10, 10);
    });
  }
  // The record is read without the lock below, which needs every reporting thread to have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(record.downloadedBytes, Count * Blocks * 10);
  EXPECT_EQ(record.percent, 95);
}

}  // namespace
}  // namespace vexa
