// The file stamps a fast check compares with its record: one listing of a folder gives every
// regular file's size, time and index; a write moves the time, a replacement the index.
#include "core/file_stamp.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/core/core_test_util.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// The last-write time the file system gives the file through its own handle.
uint64_t StampTimeThroughHandle(const fs::path& path) {
  // FILE_READ_ATTRIBUTES is all GetFileTime needs, and sharing both reading and writing lets the
  // open succeed next to other readers and writers.
  const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  FILETIME time{};
  EXPECT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &time));
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

TEST(FileStamp, OneListingStampsEveryRegularFileOfAFolder) {
  TempDir dir;
  // Stored in mixed case, so that the lookups of map.bsp and MAP.bsp below show that Find ignores
  // case.
  WriteBytes(dir / L"Map.BSP", std::string(1234, 'm'));
  WriteBytes(dir / L"sound.vpk", "");
  // Neither the folder sub nor the file inside it may count towards the two stamps expected below:
  // the listing takes regular files and stays on one level.
  WriteBytes(dir / L"sub" / L"deeper.vpk", "not listed");
  const FolderStamps listing = ReadFolderStamps(dir.path(), 77);
  EXPECT_EQ(listing.files.size(), 2u);
  const std::optional<FileStamp> map = listing.Find(L"map.bsp");
  ASSERT_TRUE(map);
  EXPECT_EQ(listing.Find(L"MAP.bsp"), map);
  EXPECT_EQ(map->size, 1234u);
  EXPECT_EQ(map->volumeSerial, 77u);
  EXPECT_EQ(map->lastWriteTime, StampTimeThroughHandle(dir / L"Map.BSP"));
  EXPECT_EQ(ReadSizeAndTime(dir / L"Map.BSP"), (SizeAndTime{map->size, map->lastWriteTime}));
  EXPECT_EQ(listing.Find(L"sound.vpk")->size, 0u);
  EXPECT_NE(listing.Find(L"sound.vpk")->fileIndex, map->fileIndex);
  EXPECT_EQ(listing.Find(L"sub"), std::nullopt);
  EXPECT_EQ(listing.Find(L"missing.vpk"), std::nullopt);
  EXPECT_TRUE(ReadFolderStamps(dir / L"missing", 77).files.empty());
  // The path of a file, given where a folder is expected, yields an empty listing and no error,
  // just like a missing folder.
  EXPECT_TRUE(ReadFolderStamps(dir / L"Map.BSP", 77).files.empty());
}

TEST(FileStamp, AWriteMovesTheTimeAndAReplacementTheIndex) {
  TempDir dir;
  const fs::path file = dir / L"map.bsp";
  WriteBytes(file, "first");
  const FileStamp first = *ReadFolderStamps(dir.path(), 1).Find(L"map.bsp");
  EXPECT_EQ(*ReadFolderStamps(dir.path(), 1).Find(L"map.bsp"), first);  // reading changes nothing

  FILETIME earlier{};
  // 10000000 units of 100 ns are one second. Both halves come from the full 64-bit difference, so
  // a borrow from the low half reaches the high one.
  earlier.dwHighDateTime = static_cast<DWORD>((first.lastWriteTime - 10000000) >> 32);
  earlier.dwLowDateTime = static_cast<DWORD>(first.lastWriteTime - 10000000);
  {
    // The handle shares nothing, so the inner block closes it before the folder is listed again.
    const UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(SetFileTime(handle.get(), nullptr, nullptr, &earlier));
  }
  const FileStamp rewound = *ReadFolderStamps(dir.path(), 1).Find(L"map.bsp");
  EXPECT_EQ(rewound.lastWriteTime, first.lastWriteTime - 10000000);
  EXPECT_EQ(rewound.fileIndex, first.fileIndex);

  WriteBytes(dir / L"new.bsp", "other");
  // new.bsp was created while the old map.bsp still existed, so the two had different indexes. The
  // rename puts the new file under the old name, which a check by name alone would miss.
  fs::rename(dir / L"new.bsp", file);
  const FileStamp replaced = *ReadFolderStamps(dir.path(), 1).Find(L"map.bsp");
  EXPECT_NE(replaced.fileIndex, first.fileIndex);
}

TEST(FileStamp, LinksAreNotStamped) {
  TempDir dir;
  WriteBytes(dir / L"target" / L"inside.vpk", "x");
  // The link carries a file-like name, so what keeps it out of the listing is its kind and not its
  // extension.
  const auto link = test::DirectoryLink::Make(dir / L"link.vpk", dir / L"target");
  if (!link) GTEST_SKIP() << "no directory links here";
  EXPECT_EQ(ReadFolderStamps(dir.path(), 1).Find(L"link.vpk"), std::nullopt);
}

TEST(FileStamp, AFolderIsToldApartFromAnother) {
  TempDir dir;
  fs::create_directories(dir / L"a");
  fs::create_directories(dir / L"b");
  WriteBytes(dir / L"file.vpk", "x");
  const std::optional<FolderIdentity> a = ReadFolderIdentity(dir / L"a");
  ASSERT_TRUE(a);
  EXPECT_EQ(ReadFolderIdentity(dir / L"a"), a);
  EXPECT_NE(ReadFolderIdentity(dir / L"b"), a);
  EXPECT_EQ(ReadFolderIdentity(dir / L"file.vpk"), std::nullopt);
  EXPECT_EQ(ReadFolderIdentity(dir / L"missing"), std::nullopt);
  // File times count 100 ns units from 1601, and 1.3e17 of them are about 412 years.
  EXPECT_GT(CurrentFileTime(), uint64_t{130000000000000000});  // after 2012
}

}  // namespace
}  // namespace vexa
