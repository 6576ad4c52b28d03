// The kept chunk maps in the state folder: only the named ones stay, each verified when read,
// no more than the cap.
#include "core/chunk_map_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/hashing.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// A valid index of `chunks` chunks of the default minimum size, its digests filled with seed.
FetchedChunkIndex StoreMapOf(uint8_t seed, size_t chunks) {
  ChunkIndex index;
  index.parameters = DefaultChunkerParameters;
  for (size_t i = 0; i < chunks; ++i) {
    ChunkRecord chunk;
    chunk.length = DefaultChunkerParameters.minSize;
    chunk.sha256.fill(static_cast<uint8_t>(seed + i));
    index.chunks.push_back(chunk);
    index.fileSize += chunk.length;
  }
  FetchedChunkIndex fetched;
  fetched.bytes = FormatChunkIndex(index);
  Sha256 hash;
  hash.Update(fetched.bytes.data(), fetched.bytes.size());
  fetched.name = ChunkIndexName{FinishHexDigest(hash), fetched.bytes.size()};
  return fetched;
}

std::set<std::wstring> StoreNamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  if (!fs::exists(folder)) return names;
  for (const auto& child : fs::directory_iterator(folder)) names.insert(child.path().filename().native());
  return names;
}

std::wstring StoreFileName(const FetchedChunkIndex& map) { return std::wstring(map.name.sha256.begin(), map.name.sha256.end()); }

class ChunkMapStoreTest : public ::testing::Test {
 protected:
  TempDir temp_;
  fs::path folder_ = temp_ / L".vexa-launcher" / L"chunk-maps";
  FetchedChunkIndex small_ = StoreMapOf(1, 2);
  FetchedChunkIndex large_ = StoreMapOf(9, 5);
};

TEST_F(ChunkMapStoreTest, KeepsOnlyTheNamedMapsAndReadsThemBack) {
  const ChunkMapStore store(folder_);
  store.KeepOnly(std::vector{small_.name}, std::vector{small_, large_});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(small_)}));
  EXPECT_EQ(ReadBytes(folder_ / StoreFileName(small_)), small_.bytes);
  EXPECT_TRUE(store.Holds(small_.name));
  EXPECT_FALSE(store.Holds(large_.name));
  EXPECT_EQ(store.Read(small_.name), ParseChunkIndex(std::as_bytes(std::span(small_.bytes.data(), small_.bytes.size()))));
  EXPECT_EQ(store.Read(large_.name), std::nullopt);

  // Kept maps stay without being fetched again; one no longer named goes.
  store.KeepOnly(std::vector{small_.name, large_.name}, std::vector{large_});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(small_), StoreFileName(large_)}));
  store.KeepOnly(std::vector{large_.name}, {});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(large_)}));
  // Nothing named: the folder goes too.
  store.KeepOnly({}, std::vector{small_, large_});
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(ChunkMapStoreTest, FetchedBytesThatAreNotTheirNamesMapAreNeverKept) {
  const ChunkMapStore store(folder_);
  FetchedChunkIndex wrongDigest = small_;
  wrongDigest.bytes[ChunkIndexHeaderBytes + 10] ^= 1;  // still a valid index, but not the named one
  FetchedChunkIndex notAnIndex = StoreMapOf(3, 1);
  notAnIndex.bytes[0] = 'X';
  Sha256 hash;
  hash.Update(notAnIndex.bytes.data(), notAnIndex.bytes.size());
  notAnIndex.name.sha256 = FinishHexDigest(hash);  // the right digest of bytes that are no index
  FetchedChunkIndex cut = large_;
  cut.bytes.pop_back();
  store.KeepOnly(std::vector{small_.name, notAnIndex.name, large_.name}, std::vector{wrongDigest, notAnIndex, cut});
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(IsChunkMapOf(small_.name, wrongDigest.bytes));
  EXPECT_FALSE(IsChunkMapOf(notAnIndex.name, notAnIndex.bytes));
  EXPECT_TRUE(IsChunkMapOf(large_.name, large_.bytes));
}

TEST_F(ChunkMapStoreTest, AKeptMapThatNoLongerVerifiesIsDeletedWhenRead) {
  const ChunkMapStore store(folder_);
  store.KeepOnly(std::vector{small_.name, large_.name}, std::vector{small_, large_});
  std::string damaged = large_.bytes;
  damaged[ChunkIndexHeaderBytes + 40] ^= 0x10;
  WriteBytes(folder_ / StoreFileName(large_), damaged);
  WriteBytes(folder_ / StoreFileName(small_), small_.bytes + "x");  // grown
  EXPECT_TRUE(store.Holds(large_.name));  // the size is right: only reading tells
  EXPECT_EQ(store.Read(large_.name), std::nullopt);
  EXPECT_EQ(store.Read(small_.name), std::nullopt);
  EXPECT_TRUE(StoreNamesIn(folder_).empty());
  EXPECT_FALSE(store.Holds(large_.name));
}

TEST_F(ChunkMapStoreTest, TheCapKeepsTheLargestMapsThatFit) {
  const FetchedChunkIndex middle = StoreMapOf(20, 3);
  const ChunkMapStore store(folder_, large_.name.size + small_.name.size);
  store.KeepOnly(std::vector{small_.name, middle.name, large_.name}, std::vector{small_, middle, large_});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(large_), StoreFileName(small_)}));
  // Below the largest map: it goes although it is kept, and the next one that fits takes its place.
  const ChunkMapStore smaller(folder_, large_.name.size - 1);
  smaller.KeepOnly(std::vector{small_.name, middle.name, large_.name}, std::vector{middle});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(middle)}));
}

TEST_F(ChunkMapStoreTest, WhateverElseIsInTheFolderGoes) {
  const ChunkMapStore store(folder_);
  WriteBytes(folder_ / (StoreFileName(small_) + L".4711.tmp"), "a write that never finished");
  WriteBytes(folder_ / L"notes.txt", "not ours");
  WriteBytes(folder_ / L"sub" / L"deeper.bin", "not ours either");
  store.KeepOnly(std::vector{small_.name}, std::vector{small_});
  EXPECT_EQ(StoreNamesIn(folder_), (std::set<std::wstring>{StoreFileName(small_)}));
}

}  // namespace
}  // namespace vexa
