// The compare phase on one, two and four threads: the same update list in the same order, the
// failure the sequential order meets first, a pause within a file, and progress that only moves
// forward while naming the file being checked.
#include "engine/folder_compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "tests/support/held_file.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::PatternBytes;
using test::WriteBytes;

constexpr uint64_t ThreadCounts[] = {1, 2, 4};

// Hashed in sixteen blocks, so that other files are checked while it is.
constexpr uint64_t BigSize = 16 * ReadBufferSize;
constexpr char BigPath[] = "content/a-big.vpk";
constexpr wchar_t BigName[] = L"a-big.vpk";

class FolderCompareTest : public ::testing::Test {
 protected:
  FolderCompareTest() : release_("1.0.0"), folder_(temp_ / L"SA"), staging_(folder_ / L".vexa-launcher" / L"staging") {
    release_.Set(BigPath, PatternBytes(BigSize, 1));
    for (const char* name : {"b", "c", "d", "e"}) release_.Set(std::string("content/") + name + ".vpk", PatternBytes(3000, name[0]));
    for (int i = 10; i < 22; ++i) release_.Set("content/m/" + std::to_string(i) + ".vpk", PatternBytes(5000 + i, i));
    release_.Set("cfg/autoexec.cfg", "bind w forward\n");
    release_.Set("cfg/user.cfg", "bind s back\n");
    for (const auto& [path, bytes] : release_.files()) WriteBytes(Local(path), bytes);
  }

  fs::path Local(const std::string& path) const { return folder_ / ToWide(path); }

  // The release paths of the update list; every listed file has its local and staged path.
  std::vector<std::string> Compare(uint64_t threads, const ProgressCallback& progress = {}) {
    const Release release = ValidateRelease(ParseReleaseText(release_.ManifestText()));
    Progress record;
    const std::vector<FileUpdate> updates =
        CompareFolder(folder_, staging_, release, threads, cancel_, record, progress);
    EXPECT_EQ(record.status, CheckingStatus);
    EXPECT_EQ(record.percent, 10);
    std::vector<std::string> paths;
    for (const FileUpdate& update : updates) {
      EXPECT_EQ(update.localPath, Local(update.entry->path));
      EXPECT_EQ(update.stagedPath, staging_ / ToWide(update.entry->path));
      paths.push_back(update.entry->path);
    }
    return paths;
  }

  std::string CompareError(uint64_t threads, const ProgressCallback& progress = {}) {
    try {
      Compare(threads, progress);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  test::TempDir temp_;
  test::TestRelease release_;
  fs::path folder_;
  fs::path staging_;
  CancelFlag cancel_{false};
};

TEST_F(FolderCompareTest, ListsTheSameFilesInReleaseOrderOnAnyThreadCount) {
  fs::remove(Local("content/b.vpk"));                                   // missing
  WriteBytes(Local("content/c.vpk"), PatternBytes(2999, 'c'));          // one byte short
  std::string changed = PatternBytes(3000, 'd');
  changed.back() ^= 1;
  WriteBytes(Local("content/d.vpk"), changed);                          // same size, one byte off
  fs::remove(Local("content/e.vpk"));
  fs::create_directory(Local("content/e.vpk"));                         // a folder in its place
  std::string big = PatternBytes(BigSize, 1);
  big[BigSize / 2] ^= 1;
  WriteBytes(Local(BigPath), big);                                      // differs in its middle
  WriteBytes(Local("cfg/autoexec.cfg"), "my own binds\n");              // the user's: kept
  fs::remove(Local("cfg/user.cfg"));                                    // the user's, but missing
  WriteBytes(Local("bin/engine.dll"), "an older engine");

  const std::vector<std::string> expected = {"bin/engine.dll", "cfg/user.cfg",  BigPath,        "content/b.vpk",
                                             "content/c.vpk",  "content/d.vpk", "content/e.vpk"};
  for (const uint64_t threads : ThreadCounts) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(Compare(threads), expected);
  }
}

TEST_F(FolderCompareTest, AMatchingFolderListsNothing) {
  for (const uint64_t threads : ThreadCounts) EXPECT_TRUE(Compare(threads).empty()) << threads;
}

// What goes wrong with one file, and when.
struct Fault {
  enum Kind {
    Unreadable,     // held open without sharing: it cannot be opened for hashing
    FailOnStart,    // the report that announces the file fails
    FailMidway,     // a report in the middle of hashing the file fails
    PauseMidway,    // the player pauses in the middle of hashing the file
  };
  std::string path;
  Kind kind;
};

// Reports that the check makes for a file before its hashing is half done (announcement, then
// one per block).
constexpr int MidwayReport = 1 + 8;

struct ErrorCase {
  const char* name;
  std::vector<Fault> faults;
  std::string expected;
};

TEST_F(FolderCompareTest, TheFailureRaisedIsTheFirstInReleaseOrder) {
  const std::string unreadable = "Unable to read a game or launcher file.";
  const std::vector<ErrorCase> cases = {
      {"a file that fails late comes before a later file that fails at once",
       {{BigPath, Fault::FailMidway}, {"content/c.vpk", Fault::Unreadable}},
       "failure in a-big.vpk"},
      {"a pause within an earlier file comes before a later failure",
       {{BigPath, Fault::PauseMidway}, {"content/c.vpk", Fault::FailOnStart}},
       PausedMessage},
      {"an unreadable file comes before a later failure",
       {{"content/b.vpk", Fault::Unreadable}, {"content/d.vpk", Fault::FailOnStart}},
       unreadable},
      {"a failure comes before a later unreadable file",
       {{"content/b.vpk", Fault::FailOnStart}, {"content/d.vpk", Fault::Unreadable}},
       "failure in b.vpk"},
      {"the last file of the release fails alone", {{"StarfoldAscend.exe", Fault::Unreadable}}, unreadable},
  };
  for (const ErrorCase& errorCase : cases) {
    for (const uint64_t threads : ThreadCounts) {
      SCOPED_TRACE(std::string(errorCase.name) + ", threads " + std::to_string(threads));
      cancel_ = false;
      std::vector<test::HeldFile> held;
      std::map<std::wstring, Fault::Kind> byName;
      for (const Fault& fault : errorCase.faults) {
        if (fault.kind == Fault::Unreadable) {
          ASSERT_NO_THROW(held.emplace_back(Local(fault.path)));
        } else {
          byName[Local(fault.path).filename().wstring()] = fault.kind;
        }
      }
      std::map<std::wstring, int> reports;  // the callback runs under the progress lock
      const std::string error = CompareError(threads, [&](const Progress& p) {
        const int count = ++reports[p.file];
        const auto fault = byName.find(p.file);
        if (fault == byName.end()) return;
        if ((fault->second == Fault::FailOnStart && count == 1) ||
            (fault->second == Fault::FailMidway && count == MidwayReport)) {
          throw std::runtime_error("failure in " + ToUtf8(p.file));
        }
        if (fault->second == Fault::PauseMidway && count == MidwayReport) cancel_ = true;
      });
      EXPECT_EQ(error, errorCase.expected);
    }
  }
}

TEST_F(FolderCompareTest, APauseStopsTheFileBeingHashedWithinABlock) {
  for (const uint64_t threads : ThreadCounts) {
    SCOPED_TRACE(threads);
    cancel_ = false;
    int bigReports = 0;
    int bigReportsAfterPause = 0;
    const std::string error = CompareError(threads, [&](const Progress& p) {
      if (p.file != BigName) return;
      if (cancel_) ++bigReportsAfterPause;
      if (++bigReports == 2) cancel_ = true;  // after its first hashed block
    });
    EXPECT_EQ(error, PausedMessage);
    EXPECT_EQ(bigReports, 2);
    EXPECT_EQ(bigReportsAfterPause, 0);
  }
}

TEST_F(FolderCompareTest, ProgressMovesForwardNamingFilesOfTheReleaseOnAtMostTheThreadsAsked) {
  std::set<std::wstring> names;
  for (const auto& [path, bytes] : release_.files()) names.insert(Local(path).filename().wstring());
  for (const uint64_t threads : ThreadCounts) {
    SCOPED_TRACE(threads);
    std::vector<Progress> seen;
    std::set<std::thread::id> reporters;
    Compare(threads, [&](const Progress& p) {
      seen.push_back(p);
      reporters.insert(std::this_thread::get_id());
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().percent, 0);
    EXPECT_EQ(seen.back().percent, 10);
    std::map<std::wstring, int> reportsPerFile;
    int last = 0;
    for (const Progress& p : seen) {
      EXPECT_EQ(p.status, CheckingStatus);
      EXPECT_TRUE(names.contains(p.file)) << ToUtf8(p.file);
      EXPECT_GE(p.percent, last);
      last = p.percent;
      ++reportsPerFile[p.file];
    }
    // Every file is announced and decided; the big one is reported block by block as well.
    EXPECT_EQ(reportsPerFile.size(), names.size());
    for (const auto& [name, count] : reportsPerFile) EXPECT_GE(count, 2) << ToUtf8(name);
    EXPECT_EQ(reportsPerFile[BigName], 2 + static_cast<int>(BigSize / ReadBufferSize));
    EXPECT_LE(reporters.size(), threads);
    EXPECT_GE(reporters.size(), 1u);
  }
}

// The files the caller wants have their chunks found in the same read as their digest: kept for a
// file read whole that differs, dropped for one that matches, never made for one of another size
// (which is not read) or one not wanted.
TEST_F(FolderCompareTest, ChunksAreFoundInTheSameReadForTheFilesThatDiffer) {
  const std::string changed = PatternBytes(BigSize, 7);  // same size, other bytes
  WriteBytes(Local(BigPath), changed);
  WriteBytes(Local("content/b.vpk"), PatternBytes(2000, 'b'));  // another size
  WriteBytes(Local("content/c.vpk"), PatternBytes(3000, 'x'));  // same size, not wanted
  const std::set<std::string> wanted = {BigPath, "content/b.vpk", "content/d.vpk"};  // d matches
  for (const uint64_t threads : ThreadCounts) {
    SCOPED_TRACE(threads);
    const Release release = ValidateRelease(ParseReleaseText(release_.ManifestText()));
    CompareChunkReads reads;
    reads.wanted = [&](const Entry& entry) { return wanted.contains(entry.path); };
    Progress record;
    const std::vector<FileUpdate> updates =
        CompareFolder(folder_, staging_, release, threads, cancel_, record, {}, &reads);
    EXPECT_EQ(updates.size(), 3u);
    ASSERT_EQ(reads.found.size(), 1u);
    EXPECT_EQ(reads.found[0].first, Local(BigPath).native());
    const ScannedChunks expected = ChunksOfIndex(test::ChunkIndexOf(changed));
    EXPECT_EQ(reads.found[0].second.parameters, DefaultChunkerParameters);
    EXPECT_EQ(reads.found[0].second.chunks, expected.chunks);
  }
}

}  // namespace
}  // namespace vexa
