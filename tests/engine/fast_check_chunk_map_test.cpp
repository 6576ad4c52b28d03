// The chunk maps of trusted files: the apply stage keeps the fetched indexes that the new check
// record names, and a later compare phase tells the transfer, in FileUpdate::localChunkMap, which
// kept map describes the older version a file is trusted to hold.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/chunk_map_store.h"
#include "core/file_stamp.h"
#include "core/folder_checks.h"
#include "core/release_list.h"
#include "core/state_paths.h"
#include "core/text.h"
#include "engine/apply.h"
#include "engine/fast_check.h"
#include "engine/folder_compare.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::PatternBytes;
using test::TestRelease;

constexpr char IndexedMap[] = "content/maps/outpost.bsp";
constexpr char IndexedSound[] = "content/sound/ambience.vpk";

class FastCheckChunkMapTest : public test::SyncFixture {
 protected:
  FastCheckChunkMapTest() : SyncFixture("1.0.0", L"Chunk Maps") {
    release_.Set(IndexedMap, PatternBytes(90000, 4));
    release_.IndexChunks(IndexedMap);
    release_.Set(IndexedSound, PatternBytes(200000, 3));
    release_.IndexChunks(IndexedSound);
    release_.Publish(server_);
    services_.fastCheck.enabled = true;
    // The indexes are handed to the store by hand here: the transfer fetches none.
    services_.chunkedUpdates = false;
  }

  // A run's compare phase and apply stage by hand, as Synchronize makes them, with the indexes a
  // transfer would hand on; the update list.
  std::vector<FileUpdate> CheckAndApply(const TestRelease& published, const Release& release,
                                        const std::vector<FetchedChunkIndex>& fetched) {
    FastCheck check(services_.fastCheck, Folder(), StateFolderOf(Folder()), release, CurrentFileTime());
    EXPECT_EQ(check.fullCheckReason(), FullCheckReason::None);
    Progress record;
    uint64_t hashed = 0;
    const CompareOptions options{&check, [&](const std::string&, uint64_t bytes) { hashed += bytes; }};
    std::vector<FileUpdate> updates = CompareFolder(Folder(), Staging(), release, 1, cancel_, record, {}, nullptr, options);
    EXPECT_EQ(hashed, 0u);
    if (updates.empty()) {
      ApplyStagedRelease(Folder(), StateFolderOf(Folder()), Staging(), release, release, updates,
                         published.ManifestText(), {}, &check, fetched);
    }
    return updates;
  }

  fs::path Folder() const { return ResolveGameFolder(folder_.wstring()); }
  fs::path Staging() const { return StagingFolderOf(StateFolderOf(Folder())); }
  static Release ReleaseOf(const TestRelease& published) {
    return ValidateRelease(ParseReleaseText(published.ManifestText()));
  }
  static ChunkIndexName MapName(const Release& release, const char* path) {
    return release.entries.at(path).chunks.value();
  }
};

TEST_F(FastCheckChunkMapTest, TheMapOfATrustedOlderVersionReachesTheTransfer) {
  ASSERT_EQ(SyncError(), "(no error)");
  ASSERT_EQ(SyncError(), "(no error)");  // now every file is trusted
  EXPECT_FALSE(fs::exists(State(L"chunk-maps")));  // no index was handed on

  // The sound's index fetched, and one that no file of the record comes from.
  const Release first = ReleaseOf(release_);
  const ChunkIndexName soundMap = MapName(first, IndexedSound);
  const std::string stray = FormatChunkIndex(test::ChunkIndexOf(PatternBytes(50000, 9)));
  TestRelease strayRelease = release_;
  strayRelease.Set(IndexedMap, PatternBytes(50000, 9));
  const ChunkIndexName strayName = MapName(ReleaseOf(strayRelease), IndexedMap);
  ASSERT_TRUE(CheckAndApply(release_, first,
                            {{soundMap, release_.ChunkIndexBytes(IndexedSound)}, {strayName, stray}})
                  .empty());
  const ChunkMapStore store(ChunkMapFolderOf(StateFolderOf(Folder())));
  EXPECT_TRUE(store.Holds(soundMap));
  EXPECT_FALSE(store.Holds(strayName));
  EXPECT_FALSE(store.Holds(MapName(first, IndexedMap)));
  EXPECT_EQ(store.Read(soundMap), test::ChunkIndexOf(release_.Bytes(IndexedSound)));

  // Both files change: the sound's kept map describes the bytes it holds, the map has none kept.
  TestRelease next = release_;
  next.SetVersion("2.0.0");
  next.Set(IndexedMap, PatternBytes(90000, 5));
  next.Set(IndexedSound, PatternBytes(210000, 6));
  const Release second = ReleaseOf(next);
  const std::vector<FileUpdate> updates = CheckAndApply(next, second, {});
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].entry->path, IndexedMap);
  EXPECT_EQ(updates[0].localChunkMap, std::nullopt);
  EXPECT_EQ(updates[1].entry->path, IndexedSound);
  EXPECT_EQ(updates[1].localChunkMap, soundMap);

  // The update itself, and the maps the new record no longer names go.
  next.Publish(server_);
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_FALSE(fs::exists(State(L"chunk-maps")));
}

TEST_F(FastCheckChunkMapTest, AFileThatIsHashedNamesNoMap) {
  ASSERT_EQ(SyncError(), "(no error)");
  services_.fastCheck.fullCheck = true;  // the record is not trusted: every file is read
  const Release first = ReleaseOf(release_);
  FastCheck check(services_.fastCheck, Folder(), StateFolderOf(Folder()), first, CurrentFileTime());
  EXPECT_EQ(check.fullCheckReason(), FullCheckReason::Asked);
  test::WriteBytes(folder_ / ToWide(IndexedSound), "other bytes");
  Progress record;
  const std::vector<FileUpdate> updates =
      CompareFolder(Folder(), Staging(), first, 1, cancel_, record, {}, nullptr, CompareOptions{&check, {}});
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].localChunkMap, std::nullopt);
}

}  // namespace
}  // namespace vexa
