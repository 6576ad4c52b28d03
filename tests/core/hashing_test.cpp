/*
 * Checks SHA-256 hashing in memory and from files, the comparison of a file with its release
 * entry, and the flushing of a written file. The HashFileTest fixture shares one read buffer, a
 * cancel flag and a list of the progress totals reported during a hash. The totals show how far a
 * file was read, which lets the tests prove that a pause stops between blocks and that some
 * mismatches are found without reading. Failures are compared by their message.
 */
#include "core/hashing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/release_list.h"
#include "core/unique_handle.h"
#include "tests/support/pattern_bytes.h"
#include "tests/core/core_test_util.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::PatternBytes;
using test::TempDir;
using test::WriteBytes;

using test::Valid;
// File sizes in these tests are set around this value. The fixed digests of the pattern files
// belong to it too, so another ReadBufferSize needs new digests.
constexpr size_t Block = ReadBufferSize;

// Bytes i % 251: no block repeats the previous one, so a skipped or repeated block changes the digest.
class HashFileTest : public ::testing::Test {
 protected:
  std::string Hash(const std::filesystem::path& path) { return HashFile(path, buffer_, cancel_, Record()); }
  HashProgress Record() {
    // Appends to totals_ without clearing it, so a test that hashes more than once has to clear
    // the list in between.
    return [this](uint64_t total) { totals_.push_back(total); };
  }

  TempDir dir_;
  std::vector<std::byte> buffer_ = std::vector<std::byte>(Block);
  CancelFlag cancel_{false};
  std::vector<uint64_t> totals_;
};

TEST(Sha256Test, Fips180Vectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // Published test messages with known digests, from the empty message to one of a million bytes.
  // Each is hashed in memory and again from a file, so an error in reading can be told from one in
  // hashing.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  TempDir dir;
  std::vector<std::byte> buffer(Block);
  CancelFlag cancel{false};
  for (const Case& c : cases) {
    Sha256 hash;
    hash.Update(c.message.data(), c.message.size());
    EXPECT_EQ(FinishHexDigest(hash), c.digest) << c.message.size() << " bytes in memory";
    const auto path = dir / L"vector.bin";
    WriteBytes(path, c.message);
    // An empty progress function is accepted: a caller that wants no reports passes {}.
    EXPECT_EQ(HashFile(path, buffer, cancel, {}), c.digest) << c.message.size() << " bytes from a file";
  }
}

TEST(Sha256Test, FeedingInPiecesGivesTheSameDigest) {
  Sha256 hash;
  for (char c : std::string("abc")) hash.Update(&c, 1);
  // The move comes after the three bytes were fed, so the unfinished state has to travel with the
  // object.
  Sha256 moved = std::move(hash);
  EXPECT_EQ(FinishHexDigest(moved), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, AFinishedHashCannotBeFinishedOrFedAgain) {
  Sha256 hash;
  FinishHexDigest(hash);
  EXPECT_EQ(ErrorOf([&] { FinishHexDigest(hash); }), "SHA-256 verification failed.");
  // Feeding a finished hash has to fail too, since a digest of the later bytes alone would look
  // valid.
  EXPECT_EQ(ErrorOf([&] { hash.Update("a", 1); }), "SHA-256 verification failed.");
}

TEST_F(HashFileTest, BlockBoundariesAndProgress) {
  struct Case {
    size_t size;
    const char* digest;
  };
  // Sizes just below, at and just above one and two blocks, where a wrong loop end would drop the
  // last bytes or read a block too many.
  const Case cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1, "bceef655b5a034911f1c3718ce056531b45ef03b4c7b1f15629e867294011a7d"},
      {Block - 1, "2d0d14def0b8f5a906c434d223640965f43aa645c4ff7db8411391a9ac564c80"},
      {Block, "29bd684bbbba0593b455b795d34ab3d0d823df8922474815212fb79d69df73a3"},
      {Block + 1, "0aceb85805df288dfa4045a62a546ee88ce64c0aa542a0df3b9bb040b2a593bf"},
      {2 * Block, "10315dd3dc90acbb74e42d9601234edb40cbfe10792ae3704700ed0598961e77"},
      {2 * Block + 1, "e44ef38be90168ca3258a8395196dfdf91d14646a700c2a1a8b0daeea689d624"},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / (L"pattern-" + std::to_wstring(c.size));
    WriteBytes(path, PatternBytes(c.size));
    totals_.clear();
    EXPECT_EQ(Hash(path), c.digest) << c.size;
    // One call per non-empty block with the running total; none for an empty file.
    std::vector<uint64_t> expected;
    for (uint64_t done = 0; done < c.size;) {
      // The last total is capped at the file size: for Block + 1 bytes the list is Block, Block +
      // 1, and for 2 * Block it is Block, 2 * Block with no further call at the end of the file.
      done = std::min<uint64_t>(done + Block, c.size);
      expected.push_back(done);
    }
    EXPECT_EQ(totals_, expected) << c.size;
  }
}

TEST_F(HashFileTest, PauseInTheMiddleOfALargeFileStopsBeforeTheNextBlock) {
  const auto path = dir_ / L"large.bin";
  WriteBytes(path, PatternBytes(16 * Block));
  const HashProgress pauseAfterTwoBlocks = [&](uint64_t total) {
    totals_.push_back(total);
    // The flag is set from inside the progress call, as if a pause came while the file is being
    // read. With 16 blocks in the file, two totals prove that the third block was not hashed.
    if (totals_.size() == 2) cancel_ = true;
  };
  EXPECT_EQ(ErrorOf([&] { HashFile(path, buffer_, cancel_, pauseAfterTwoBlocks); }),
            "Paused. Your downloads will continue when you retry.");
  EXPECT_EQ(totals_, (std::vector<uint64_t>{Block, 2 * Block}));
}

TEST_F(HashFileTest, PauseBeforeTheFirstBlock) {
  const auto path = dir_ / L"small.bin";
  WriteBytes(path, "x");
  cancel_ = true;
  EXPECT_EQ(ErrorOf([&] { Hash(path); }), "Paused. Your downloads will continue when you retry.");
  // The flag is looked at before the first block, so even a file of one byte reports no progress.
  EXPECT_TRUE(totals_.empty());
}

TEST_F(HashFileTest, UnreadablePaths) {
  std::filesystem::create_directories(dir_ / L"folder");
  // A missing file, a folder and a file in a missing folder give the same message.
  for (const wchar_t* name : {L"missing.bin", L"folder", L"missing-folder\\file.bin"}) {
    EXPECT_EQ(ErrorOf([&] { Hash(dir_ / name); }), "Unable to read a game or launcher file.") << name;
  }
}

TEST_F(HashFileTest, OtherProgramsMayKeepTheFileOpen) {
  const auto path = dir_ / L"open.bin";
  WriteBytes(path, "abc");
  {
    // A writer in this process that shares reading only.
    UniqueHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(Hash(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  {
    test::HeldByOtherProcess other(path, test::HeldByOtherProcess::Share::ReadWrite);
    EXPECT_EQ(Hash(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  // The earlier holders are closed by their blocks, so this one can open the file without sharing.
  // Hashing must then fail with the read message.
  test::HeldByOtherProcess exclusive(path, test::HeldByOtherProcess::Share::None);
  EXPECT_EQ(ErrorOf([&] { Hash(path); }), "Unable to read a game or launcher file.");
}

// CompareWithEntry tells a missing file (or one that is not a regular file) from one with other
// bytes; FileMatchesEntry is its Matching answer.
TEST_F(HashFileTest, FileMatchesEntryBySizeThenDigest) {
  const std::string content = PatternBytes(Block + 10);
  const std::string digest = "0aceb85805df288dfa4045a62a546ee88ce64c0aa542a0df3b9bb040b2a593bf";  // Block + 1 bytes
  std::string changed = PatternBytes(Block + 1);
  // Index Block is the last byte and the only one in the second block, so the change goes
  // unnoticed unless the file is read to its end.
  changed[Block] ^= 1;
  std::filesystem::create_directories(dir_ / L"folder.bin");

  struct Case {
    const char* name;
    std::wstring file;
    std::string content;  // written unless empty
    Entry entry;
    FolderCopy copy;
    // Whether the contents are expected to be read at all, seen from whether progress was
    // reported.
    bool hashes;
  };
  const Entry good{"f.bin", Block + 1, digest};
  // The size is compared first, so long.bin with its Block + 10 bytes is rejected unread. An empty
  // digest matches nothing and costs no reading either. The folder has an entry of size 0, so it
  // must be recognized as no regular file and not pass for an empty one.
  const Case cases[] = {
      {"identical", L"same.bin", PatternBytes(Block + 1), good, FolderCopy::Matching, true},
      {"one byte changed", L"changed.bin", changed, good, FolderCopy::Other, true},
      {"wrong size", L"long.bin", content, good, FolderCopy::Other, false},
      {"empty digest", L"same2.bin", PatternBytes(Block + 1), Entry{"f.bin", Block + 1, ""}, FolderCopy::Other, false},
      {"missing", L"missing.bin", "", good, FolderCopy::None, false},
      {"missing folder", L"nowhere\\missing.bin", "", good, FolderCopy::None, false},
      {"directory", L"folder.bin", "", Entry{"f.bin", 0, digest}, FolderCopy::None, false},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / c.file;
    if (!c.content.empty()) WriteBytes(path, c.content);
    totals_.clear();
    EXPECT_EQ(CompareWithEntry(path, c.entry, buffer_, cancel_, Record()), c.copy) << c.name;
    EXPECT_EQ(!totals_.empty(), c.hashes) << c.name;
    // Cleared again so that FileMatchesEntry is judged by its own progress and not by that of the
    // call before.
    totals_.clear();
    EXPECT_EQ(FileMatchesEntry(path, c.entry, buffer_, cancel_, Record()), c.copy == FolderCopy::Matching) << c.name;
    EXPECT_EQ(!totals_.empty(), c.hashes) << c.name;
  }
}

TEST_F(HashFileTest, FileMatchesEntryPassesAPauseOn) {
  const auto path = dir_ / L"a.bin";
  WriteBytes(path, "abc");
  cancel_ = true;
  EXPECT_EQ(ErrorOf([&] {
              // Size 3 is right, so the call goes on to hashing and meets the pause there. The
              // pause must come out as an error: a plain false would mark an intact file as
              // different.
              FileMatchesEntry(path, Entry{"a.bin", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                               buffer_, cancel_, {});
            }),
            "Paused. Your downloads will continue when you retry.");
}

TEST(FlushFileTest, FlushesOrExplainsWhy) {
  TempDir dir;
  const auto path = dir / L"data.bin";
  WriteBytes(path, "data");
  EXPECT_EQ(ErrorOf([&] { FlushFile(path); }), Valid);
  EXPECT_EQ(test::ReadBytes(path), "data");
  // Error 2 is "file not found". The Windows code is part of the message, unlike in the read
  // errors of HashFile.
  EXPECT_EQ(ErrorOf([&] { FlushFile(dir / L"missing.bin"); }),
            "Unable to open a file for final verification (Windows error 2).");
  // Another program still writing to the file.
  test::HeldByOtherProcess writer(path, test::HeldByOtherProcess::Share::ReadWrite);
  EXPECT_EQ(ErrorOf([&] { FlushFile(path); }), "Unable to open a file for final verification (Windows error 32).");
}

}  // namespace
}  // namespace vexa
