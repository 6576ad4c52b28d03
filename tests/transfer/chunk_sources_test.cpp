// The local files of one run's chunked updates: each read at most once per set of chunker
// parameters however many files look into it and however often a file is tried again, none read
// whose chunks are known, and the chunks numbered by source as the planner reads them.
#include "transfer/chunk_sources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vexa {
namespace {

namespace fs = std::filesystem;

ChunkDigest DigestOf(uint8_t name) {
  ChunkDigest digest{};
  digest.fill(name);
  return digest;
}

// A chunk index of chunks named by these numbers, 100 bytes each.
ChunkIndex IndexOf(const std::vector<uint8_t>& names, const ChunkerParameters& parameters = DefaultChunkerParameters) {
  ChunkIndex index;
  index.parameters = parameters;
  for (const uint8_t name : names) {
    index.chunks.push_back({100, DigestOf(name)});
    index.fileSize += 100;
  }
  return index;
}

// Local files with chunks named by numbers, and a log of the scans that read them.
class Disk {
 public:
  void Put(const std::wstring& path, std::vector<uint8_t> names) { files_[path] = std::move(names); }

  ChunkSources::Scan Scan() {
    return [this](const fs::path& path, const ChunkerParameters& parameters, const ScanProgress& progress) {
      ++reads_[path.wstring()];
      ScannedChunks chunks{parameters, {}};
      const auto file = files_.find(path.wstring());
      if (file == files_.end()) return chunks;
      uint64_t offset = 0;
      for (const uint8_t name : file->second) {
        chunks.chunks.push_back({DigestOf(name), offset, 100});
        offset += 100;
        if (progress) progress(offset);
      }
      return chunks;
    };
  }
  ChunkSources::SizeOf SizeOf() const {
    return [this](const fs::path& path) -> uint64_t {
      const auto file = files_.find(path.wstring());
      return file == files_.end() ? 0 : 100 * file->second.size();
    };
  }
  int reads(const std::wstring& path) const {
    const auto found = reads_.find(path);
    return found == reads_.end() ? 0 : found->second;
  }

 private:
  std::map<std::wstring, std::vector<uint8_t>> files_;
  std::map<std::wstring, int> reads_;
};

FileUpdate UpdateOf(const std::wstring& local) { return FileUpdate{nullptr, local, local + L".staged"}; }

TEST(ChunkSources, EachSourceIsReadOncePerRunWhateverTheFilesThatLookIntoIt) {
  Disk disk;
  disk.Put(L"a.vpk", {1, 2, 3});
  disk.Put(L"b.vpk", {4, 5});
  disk.Put(L"dropped1.vpk", {6, 7});
  disk.Put(L"dropped2.vpk", {8});
  ChunkSources sources({L"dropped1.vpk", L"dropped2.vpk"});

  LocalChunks forA;
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({1, 6, 8}), disk.Scan(), {}, forA);
  LocalChunks forB;
  sources.Find(UpdateOf(L"b.vpk"), IndexOf({5, 7}), disk.Scan(), {}, forB);
  // The same file again, as a retry does.
  LocalChunks forAAgain;
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({1, 6, 8}), disk.Scan(), {}, forAAgain);

  for (const wchar_t* path : {L"a.vpk", L"b.vpk", L"dropped1.vpk", L"dropped2.vpk"}) {
    EXPECT_EQ(disk.reads(path), 1) << fs::path(path);
  }
  EXPECT_EQ(sources.scans(), 4u);
  // Sources count from the file's own installed version (0), then the dropped files in order.
  ASSERT_NE(forA.Find(DigestOf(1)), nullptr);
  EXPECT_EQ(*forA.Find(DigestOf(1)), (LocalChunk{0, 0, 100}));
  EXPECT_EQ(*forA.Find(DigestOf(6)), (LocalChunk{1, 0, 100}));
  EXPECT_EQ(*forA.Find(DigestOf(8)), (LocalChunk{2, 0, 100}));
  EXPECT_EQ(forA.size(), 3u);
  EXPECT_EQ(*forB.Find(DigestOf(5)), (LocalChunk{0, 100, 100}));
  EXPECT_EQ(*forB.Find(DigestOf(7)), (LocalChunk{1, 100, 100}));
  EXPECT_EQ(forB.size(), 2u);  // only the chunks the index names
  EXPECT_EQ(forAAgain.size(), 3u);
}

TEST(ChunkSources, OtherChunkerParametersReadASourceAgain) {
  Disk disk;
  disk.Put(L"a.vpk", {1});
  ChunkSources sources;
  LocalChunks local;
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({1}), disk.Scan(), {}, local);
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({1}, {4096, 8192, 65536, 2}), disk.Scan(), {}, local);
  EXPECT_EQ(disk.reads(L"a.vpk"), 2);
}

TEST(ChunkSources, KnownChunksAreNotReadAndAChunkAlreadyPlacedKeepsItsPlace) {
  Disk disk;
  disk.Put(L"a.vpk", {1, 2});
  ChunkSources sources;
  sources.Know(L"a.vpk", ChunksOfIndex(IndexOf({1, 2})));
  EXPECT_EQ(sources.BytesToScan(UpdateOf(L"a.vpk"), DefaultChunkerParameters, disk.SizeOf()), 0u);

  LocalChunks local;
  local.Add(DigestOf(2), LocalChunk{7, 500, 100});  // a place the caller prefers
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({1, 2}), disk.Scan(), {}, local);
  EXPECT_EQ(disk.reads(L"a.vpk"), 0);
  EXPECT_EQ(*local.Find(DigestOf(1)), (LocalChunk{0, 0, 100}));
  EXPECT_EQ(*local.Find(DigestOf(2)), (LocalChunk{7, 500, 100}));
}

TEST(ChunkSources, ProgressCountsTheBytesOfEveryScanOfTheCall) {
  Disk disk;
  disk.Put(L"a.vpk", {1, 2});
  disk.Put(L"dropped.vpk", {3, 4, 5});
  ChunkSources sources({L"dropped.vpk"});
  EXPECT_EQ(sources.BytesToScan(UpdateOf(L"a.vpk"), DefaultChunkerParameters, disk.SizeOf()), 500u);
  std::vector<uint64_t> reported;
  LocalChunks local;
  sources.Find(UpdateOf(L"a.vpk"), IndexOf({9}), disk.Scan(), [&](uint64_t read) { reported.push_back(read); },
               local);
  EXPECT_EQ(reported, (std::vector<uint64_t>{100, 200, 300, 400, 500}));
  EXPECT_EQ(local.size(), 0u);
}

TEST(ChunkSources, AnIndexGivesItsChunksAtTheirOffsets) {
  const ScannedChunks chunks = ChunksOfIndex(IndexOf({1, 2, 3}));
  ASSERT_EQ(chunks.chunks.size(), 3u);
  EXPECT_EQ(chunks.chunks[2], (ScannedChunk{DigestOf(3), 200, 100}));
  EXPECT_EQ(chunks.parameters, DefaultChunkerParameters);
}

}  // namespace
}  // namespace vexa
