/*
 * Exercises the launcher's state on disk against real temporary folders: the installation lock,
 * the installed and pending records, the digest that ties staged files to a release list, atomic
 * writes and tree removal. Fixtures create a fresh folder for each test, and ErrorOf turns an
 * outcome into text that is compared with exact messages or their fixed beginnings. Sharing
 * conflicts are produced by handles that another process holds, and link cases are skipped where
 * no directory link can be made. Beyond the returned error, many tests check what is left in the
 * folder, since a failed operation must neither lose old content nor leave temporary files.
 */
#include "core/state_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/hashing.h"
#include "core/installed_record.h"
#include "core/release_list.h"
#include "tests/core/core_test_util.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

using nlohmann::json;
using test::ErrorOf;
using test::HeldByOtherProcess;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using test::Valid;
// Windows error 32 is ERROR_SHARING_VIOLATION: another open handle does not allow the access asked
// for.
constexpr char LockRefused[] =
    "Unable to lock the installation. Close any other VEXA Launcher using this folder (Windows error 32).";
constexpr char LinkRefused[] = "Choose an installation folder without junctions or symbolic links.";
constexpr char CannotSave[] = "Could not save the launcher data. Check the folder permissions and free space.";
// Only the beginning is fixed; the error number and the advice after it depend on the failure.
constexpr char FileAccessPrefix[] = "Windows could not access a game file (error ";

// Lists the direct children only. Comparing the whole set also catches files that should not be
// there, whatever order the directory is read in.
std::set<std::wstring> Names(const std::filesystem::path& folder) {
  std::set<std::wstring> names;
  for (const auto& child : std::filesystem::directory_iterator(folder)) names.insert(child.path().filename().native());
  return names;
}

std::string DigestOf(std::string_view text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return FinishHexDigest(hash);
}

// Reads a whole file while letting others replace or delete it.
std::string ReadShared(const std::filesystem::path& path) {
  // Without FILE_SHARE_DELETE this handle would itself block the replacement that the concurrent
  // test is watching.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  // This text equals neither content the writer uses, so a moment when the file is missing or
  // cannot be opened counts as a torn read.
  if (!file) return "open failed";
  std::string bytes;
  char block[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), block, sizeof(block), &read, nullptr) && read > 0) bytes.append(block, read);
  return bytes;
}

// Whether this platform opens a link itself (not its target) when asked to.
bool OpensLinksThemselves(const std::filesystem::path& link) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and FILE_FLAG_OPEN_REPARSE_POINT
  // asks for the link instead of its target.
  UniqueHandle handle(CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  // The attributes come from the opened handle, so the reparse flag is missing if the platform
  // followed the link and opened the target.
  return handle && GetFileInformationByHandle(handle.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The installed record as Synchronize reads it: its text, then the release list's rules.
std::optional<Release> ReadRecord(const std::filesystem::path& stateFolder) {
  // No record gives an empty result, while a record that cannot be read or parsed raises an error;
  // the tests below rely on the two staying distinct.
  const std::optional<std::string> text = ReadInstalledRecordText(stateFolder);
  if (!text) return std::nullopt;
  return ParseInstalledRecord(*text);
}

class StateFolderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Built from dir_, so it must be declared after it: members are initialized in order of
  // declaration.
  std::filesystem::path state_ = dir_ / L".vexa-launcher";
  void SetUp() override { std::filesystem::create_directories(state_); }
};

// The lock lasts as long as its handle is open. The existence of update.lock means nothing by
// itself, so a file left from an earlier run does not keep the folder locked.
TEST_F(StateFolderTest, LockIsExclusiveAcrossAndWithinProcesses) {
  const auto lockFile = state_ / L"update.lock";
  {
    UniqueHandle lock = LockInstallation(state_);
    ASSERT_TRUE(lock);
    EXPECT_EQ(std::filesystem::file_size(lockFile), 0u);
    // Share modes apply to each open, not to each process, so a second lock from this same process
    // is refused too.
    EXPECT_EQ(ErrorOf([&] { LockInstallation(state_); }), LockRefused);
    EXPECT_EQ(test::TryOpenFromOtherProcess(lockFile, HeldByOtherProcess::Share::ReadWrite), 32u);
  }
  // Released with the handle; the file stays.
  EXPECT_EQ(test::TryOpenFromOtherProcess(lockFile, HeldByOtherProcess::Share::None), 0u);
  {
    // A handle of another process that shares nothing stands in for a second launcher.
    HeldByOtherProcess otherLauncher(lockFile, HeldByOtherProcess::Share::None);
    EXPECT_EQ(ErrorOf([&] { LockInstallation(state_); }), LockRefused);
  }
  EXPECT_EQ(ErrorOf([&] { LockInstallation(state_); }), Valid);
  EXPECT_TRUE(std::filesystem::exists(lockFile));
}

TEST_F(StateFolderTest, LockRefusesALinkedStateFolder) {
  TempDir elsewhere;
  const auto linked = dir_ / L"linked-state";
  const auto link = test::DirectoryLink::Make(linked, elsewhere.path());
  if (!link) GTEST_SKIP() << "no directory links here";
  EXPECT_EQ(ErrorOf([&] { LockInstallation(linked); }), LinkRefused);
  // The refusal has to come before the lock file is created, or the file would appear in the
  // folder the link points to.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / L"update.lock"));
}

TEST_F(StateFolderTest, NoInstalledRecordMeansNone) { EXPECT_FALSE(ReadRecord(state_).has_value()); }

TEST_F(StateFolderTest, InstalledRecordSizeLimit) {
  const std::string document = test::ValidReleaseDocument().dump();
  // 8 MiB, or 8 * 1024 * 1024 bytes; a record of exactly this size is still accepted.
  const size_t limit = 8388608;
  const auto record = state_ / L"installed.json";

  // JSON allows spaces after the document, so the padding changes the size without changing the
  // content.
  WriteBytes(record, document + std::string(limit - document.size(), ' '));
  ASSERT_EQ(std::filesystem::file_size(record), limit);
  const std::optional<Release> release = ReadRecord(state_);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->version, L"1.0.0");
  EXPECT_EQ(release->entries.size(), 10u);

  // At 8388609 bytes the text would still parse, so this error can come only from the size check.
  WriteBytes(record, document + std::string(limit + 1 - document.size(), ' '));
  EXPECT_EQ(ErrorOf([&] { ReadRecord(state_); }), "The local installation record is invalid.");
}

TEST_F(StateFolderTest, InstalledRecordContentErrors) {
  json otherProduct = test::ValidReleaseDocument();
  otherProduct["product"] = "other";
  json missingRequired = test::ValidReleaseDocument();
  // Drops one required file and leaves nine, so the document is still well-formed JSON but breaks
  // a rule of the release list.
  missingRequired["files"].erase(0);
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  };
  // Text that is not strict JSON, comments and empty files included, gives the generic message;
  // JSON that breaks a release rule gives the message of that rule.
  const Case cases[] = {
      {"not JSON", "{\"schema\": 2,", test::InvalidRecordText},
      {"a comment", "// old\n" + test::ValidReleaseDocument().dump(), test::InvalidRecordText},
      {"empty", "", test::InvalidRecordText},
      {"another product", otherProduct.dump(), "This release list is not for Starfold Ascend."},
      {"missing required file", missingRequired.dump(), "The release is missing required game files."},
  };
  for (const Case& c : cases) {
    WriteBytes(state_ / L"installed.json", c.content);
    EXPECT_EQ(ErrorOf([&] { ReadRecord(state_); }), c.expected) << c.name;
  }
}

TEST_F(StateFolderTest, InstalledRecordThatCannotBeRead) {
  const auto record = state_ / L"installed.json";
  WriteBytes(record, test::ValidReleaseDocument().dump());
  {
    // The record exists but cannot be opened. That must be an error and not pass for a missing
    // record, which would look like nothing being installed.
    HeldByOtherProcess exclusive(record, HeldByOtherProcess::Share::None);
    EXPECT_EQ(ErrorOf([&] { ReadRecord(state_); }), "Could not read the local installation record.");
  }
  // Readers and writers that share do not block it.
  HeldByOtherProcess sharing(record, HeldByOtherProcess::Share::ReadWrite);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(state_); }), Valid);
}

// A folder in the record's place must not pass for a missing record either; it is reported as a
// file access error with its number.
TEST_F(StateFolderTest, InstalledRecordAsAFolderIsAFileSystemError) {
  std::filesystem::create_directories(state_ / L"installed.json");
  EXPECT_TRUE(ErrorOf([&] { ReadRecord(state_); }).starts_with(FileAccessPrefix));
}

TEST_F(StateFolderTest, PendingFilesAreReadOnlyWhileTheMarkerSaysAnApplyIsUnderWay) {
  const std::filesystem::path record = state_ / L"pending-files.json";
  const std::string text = "[{\"path\":\"bin/extra.dll\",\"sha256\":\"" + std::string(64, 'a') + "\",\"size\":1}]";
  // With neither marker nor record there is nothing pending, and that is not an error.
  EXPECT_TRUE(ReadPendingFiles(state_).empty());
  // Without a marker the record is left over from an apply that finished: it goes.
  WriteBytes(record, text);
  EXPECT_TRUE(ReadPendingFiles(state_).empty());
  EXPECT_FALSE(std::filesystem::exists(record));

  // The marker is there but the record was deleted by the read above, so the result is still
  // empty.
  WriteBytes(state_ / L"pending", "update in progress\n");
  EXPECT_TRUE(ReadPendingFiles(state_).empty());
  WriteBytes(record, text);
  const std::vector<Entry> read = ReadPendingFiles(state_);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].path, "bin/extra.dll");
  // While the marker is there, reading must not use up the record, so that it can be read again.
  EXPECT_TRUE(std::filesystem::exists(record));
}

class StagedDigestTest : public StateFolderTest {
 protected:
  // Covers a nested file, a dot folder and an empty folder, so that clearing the staging folder
  // has to remove a whole tree.
  void FillStaging() {
    WriteBytes(staging_ / L"bin\\client.dll", "staged");
    WriteBytes(staging_ / L".ranges\\content%2Fbig.vpk.json", "{}");
    std::filesystem::create_directories(staging_ / L"content\\empty");
  }

  // Only the files array is hashed, not the whole document. It is declared before digest_, which
  // is computed from it.
  const std::string listText_ = test::ValidReleaseDocument()["files"].dump();
  const std::string digest_ = DigestOf(listText_);
  std::filesystem::path staging_ = state_ / L"staging";
  std::filesystem::path digestFile_ = state_ / L"staged-release.sha256";
};

// The stored digest must match byte for byte: a line feed more, 63 of the 64 characters or
// upper-case letters all discard the staged files. A wrong discard costs only staged data, while a
// wrong match would mix files of two lists.
TEST_F(StagedDigestTest, StagingStaysOnlyForTheSameFileList) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: no digest file
    bool staging;
    bool kept;
  };
  const Case cases[] = {
      {"same digest", digest_, true, true},
      {"same digest and a line feed", digest_ + "\n", true, false},
      {"same digest truncated", digest_.substr(0, 63), true, false},
      {"same digest in upper case", [&] {
         // A lambda builds the value in place. The cast to unsigned char is needed because
         // std::toupper is undefined for negative values other than EOF.
         std::string upper = digest_;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }(), true, false},
      {"another list's digest", DigestOf("[]"), true, false},
      {"no digest file", std::nullopt, true, false},
      {"nothing yet", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    // The cases share one state folder, so the leftovers of the previous case go first.
    std::filesystem::remove_all(staging_);
    std::filesystem::remove(digestFile_);
    if (c.stored) WriteBytes(digestFile_, *c.stored);
    if (c.staging) FillStaging();

    SyncStagedReleaseDigest(state_, staging_, listText_);

    EXPECT_EQ(std::filesystem::exists(staging_ / L"bin\\client.dll"), c.kept) << c.name;
    EXPECT_EQ(std::filesystem::exists(staging_), c.kept) << c.name;
    // Whether staging was kept or cleared, the file ends up holding the current list's digest,
    // ready for the next comparison.
    EXPECT_EQ(ReadBytes(digestFile_), digest_) << c.name;
    // After a mismatch the staging folder is gone rather than emptied, and no temporary file
    // remains beside the digest.
    const std::set<std::wstring> expected =
        c.kept ? std::set<std::wstring>{L"staged-release.sha256", L"staging"} : std::set<std::wstring>{L"staged-release.sha256"};
    EXPECT_EQ(Names(state_), expected) << c.name;
  }
}

TEST_F(StagedDigestTest, RefusesALinkedStagingFolder) {
  TempDir elsewhere;
  WriteBytes(elsewhere / L"precious.txt", "keep");
  const auto link = test::DirectoryLink::Make(staging_, elsewhere.path());
  if (!link) GTEST_SKIP() << "no directory links here";
  // No digest file exists here, so staging would normally be cleared; the link must be refused
  // before that deletion can reach its target.
  EXPECT_EQ(ErrorOf([&] { SyncStagedReleaseDigest(state_, staging_, listText_); }), LinkRefused);
  EXPECT_EQ(ReadBytes(elsewhere / L"precious.txt"), "keep");
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path target_ = dir_ / L"data.json";
};

TEST_F(AtomicWriteTest, WritesReplacesAndLeavesNoTemporaryFile) {
  // The 5-byte text follows one of 28 bytes, so a tail of the old content would show; an empty and
  // a large file follow.
  const std::string contents[] = {"first version, somewhat long", "short", "", std::string(300000, 'x')};
  for (const std::string& content : contents) {
    WriteFileAtomically(target_, content);
    EXPECT_EQ(ReadBytes(target_), content);
    EXPECT_EQ(Names(dir_.path()), std::set<std::wstring>{L"data.json"});
  }
}

// The text has 18 characters plus one line feed. Comparing bytes and size shows that the line feed
// is not turned into CR LF.
TEST_F(AtomicWriteTest, PendingMarkerIsExactly19Bytes) {
  const auto marker = dir_ / L"pending";
  WriteFileAtomically(marker, PendingMarkerContent);
  EXPECT_EQ(ReadBytes(marker), std::string("update in progress\n"));
  EXPECT_EQ(std::filesystem::file_size(marker), 19u);
}

TEST_F(AtomicWriteTest, TargetHeldOpenWithoutDeleteSharingKeepsItsContent) {
  WriteFileAtomically(target_, "old content");
  {
    // The holder shares reading and writing but not deletion, and Windows needs delete access to a
    // file to put another in its place.
    HeldByOtherProcess game(target_, HeldByOtherProcess::Share::ReadWrite);
    const std::string error = ErrorOf([&] { WriteFileAtomically(target_, "new content"); });
    EXPECT_TRUE(error.starts_with("Unable to replace a game or launcher file. Close the game and try again "
                                  "(Windows error "))
        << error;
    EXPECT_TRUE(error.ends_with(").")) << error;
  }
  EXPECT_EQ(ReadBytes(target_), "old content");
  // The new content had a temporary file of its own, which must be cleaned up when the replacement
  // fails.
  EXPECT_EQ(Names(dir_.path()), std::set<std::wstring>{L"data.json"});
}

TEST_F(AtomicWriteTest, TemporaryFileFailures) {
  // The temporary file is the target's path + "." + process id + ".tmp"; a folder there blocks it.
  WriteFileAtomically(target_, "old");
  // Must follow the naming in WriteFileAtomically; with another name the folder would block
  // nothing and the write would succeed.
  const auto temporary = dir_ / (L"data.json." + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  std::filesystem::create_directories(temporary);
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(target_, "new"); }), CannotSave);
  EXPECT_EQ(ReadBytes(target_), "old");
  // Removes the blocking folder before the last check, which expects data.json alone.
  std::filesystem::remove(temporary);

  // A missing parent folder is an error; the write does not create it.
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(dir_ / L"missing\\data.json", "new"); }), CannotSave);
  EXPECT_EQ(Names(dir_.path()), std::set<std::wstring>{L"data.json"});
}

TEST_F(AtomicWriteTest, RefusesATargetBehindALink) {
  TempDir elsewhere;
  const auto link = test::DirectoryLink::Make(dir_ / L"link", elsewhere.path());
  if (!link) GTEST_SKIP() << "no directory links here";
  // The link is a folder in the middle of the path, not the target itself, so the parents must be
  // checked too. The empty folder afterwards shows that not even a temporary file went through.
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(dir_ / L"link\\data.json", "new"); }), LinkRefused);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// Readers look at the target while it is being replaced, one read per write attempt. A reader
// that has the target open may make a replace fail (Wine refuses to replace an open file even
// when it shares deleting), but no reader ever sees a mixture, a partial or a missing file.
TEST_F(AtomicWriteTest, ReadersSeeOnlyWholeOldOrWholeNewContent) {
  // The two contents differ in both length and letter, so a cut or mixed read equals neither.
  const std::string small(1000, 'a');
  const std::string large(200000, 'b');
  WriteFileAtomically(target_, small);
  std::atomic<bool> done{false};
  std::binary_semaphore attempted{0};
  // Both torn and reads are plain variables that the reader thread alone changes; the test looks
  // at them after join.
  std::vector<std::string> torn;
  size_t reads = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string seen = ReadShared(target_);
      ++reads;
      // Keeps at most five samples of 40 characters, so a failure does not print 200000 letters.
      if (seen != small && seen != large && torn.size() < 5) torn.push_back(seen.substr(0, 40));
      (void)attempted.try_acquire_for(std::chrono::seconds(5));
    }
  });
  size_t replaced = 0;
  std::set<std::string> failures;
  for (int i = 0; i < 60; ++i) {
    // The file starts out small and even rounds write the large text, so a successful replacement
    // changes the content while rounds alternate.
    const std::string outcome = ErrorOf([&] { WriteFileAtomically(target_, i % 2 == 0 ? large : small); });
    if (outcome == Valid) {
      ++replaced;
    } else {
      // Cuts off the error number, so failures that differ only in it become one entry. A text
      // without that part stays whole and fails the comparison below.
      failures.insert(outcome.substr(0, outcome.find(" (Windows error ")));
    }
    attempted.release();
  }
  // Set before the release, so that a reader woken by it finds the flag and leaves its loop.
  done = true;
  attempted.release();
  reader.join();
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn reads, first: " << (torn.empty() ? "" : torn[0]);
  EXPECT_GT(reads, 0u);
  // Some replacements may fail, but if all did, the reader would have seen nothing but the old
  // file and the test would prove nothing.
  EXPECT_GT(replaced, 0u);
  for (const std::string& failure : failures) {
    EXPECT_EQ(failure, "Unable to replace a game or launcher file. Close the game and try again");
  }
  EXPECT_EQ(Names(dir_.path()), std::set<std::wstring>{L"data.json"});
}

class RemoveTreeTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path tree_ = dir_ / L"staging";
};

TEST_F(RemoveTreeTest, RemovesNestedFilesAndFolders) {
  WriteBytes(tree_ / L"a.txt", "a");
  WriteBytes(tree_ / L"bin\\x64\\b.dll", "b");
  WriteBytes(tree_ / L".ranges\\c.json", "c");
  std::filesystem::create_directories(tree_ / L"empty\\deeper");
  RemoveTree(tree_);
  EXPECT_FALSE(std::filesystem::exists(tree_));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(RemoveTreeTest, MissingFolderIsAFileSystemError) {
  // A missing tree is reported instead of counting as already removed.
  EXPECT_TRUE(ErrorOf([&] { RemoveTree(tree_); }).starts_with(FileAccessPrefix));
}

// Links inside the tree, and the tree itself given as a link, are removed as entries: what they
// point to stays whole. Where the platform cannot open a link itself (Wine 8 opens its target),
// nothing may be deleted through it, so the removal stops with a file-system error instead.
TEST_F(RemoveTreeTest, LinksAreRemovedWithoutTouchingTheirTargets) {
  TempDir elsewhere;
  WriteBytes(elsewhere / L"full\\precious.txt", "keep");
  std::filesystem::create_directories(elsewhere / L"empty");
  struct Case {
    const char* name;
    std::wstring link;     // inside the tree, or the tree itself when empty
    std::wstring target;   // below elsewhere
  };
  // A full target would lose its file if the removal descended through the link; an empty one
  // could vanish if the folder removal followed it.
  const Case cases[] = {
      {"link to a full folder inside", L"sub\\full", L"full"},
      {"link to an empty folder inside", L"sub\\empty", L"empty"},
      {"the tree itself is a link to a full folder", L"", L"full"},
      {"the tree itself is a link to an empty folder", L"", L"empty"},
  };
  // Gives each case its own path, tree0 to tree3, because a tree that could not be removed stays
  // behind.
  int number = 0;
  for (const Case& c : cases) {
    const auto tree = dir_ / (L"tree" + std::to_wstring(number++));
    // Also creates the sub folder that the link goes into. When the tree itself is the link,
    // nothing may exist at its path yet.
    if (!c.link.empty()) WriteBytes(tree / L"sub\\a.txt", "a");
    const auto linkPath = c.link.empty() ? tree : tree / c.link;
    const auto link = test::DirectoryLink::Make(linkPath, elsewhere / c.target);
    if (!link) GTEST_SKIP() << "no directory links here";
    // Asked before the removal, because a removed link can no longer be opened.
    const bool removable = OpensLinksThemselves(linkPath);

    const std::string outcome = ErrorOf([&] { RemoveTree(tree); });

    EXPECT_EQ(ReadBytes(elsewhere / L"full\\precious.txt"), "keep") << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere / L"empty")) << c.name;
    if (removable) {
      EXPECT_EQ(outcome, Valid) << c.name;
      EXPECT_FALSE(std::filesystem::exists(tree)) << c.name;
    } else {
      // 4390 is ERROR_NOT_A_REPARSE_POINT: the opened handle turned out to be the target and not
      // the link.
      EXPECT_EQ(outcome, std::string(FileAccessPrefix) + "4390). Check permissions and free space.") << c.name;
      EXPECT_EQ(GetFileAttributesW(linkPath.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_REPARSE_POINT)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace vexa
