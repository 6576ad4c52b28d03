// Packed objects end to end against the test release server: a fresh install and an update fetch
// runs of a file's packed object as ranges and decode them, a small file comes as one frame, the
// bytes received are the packed ones; anything wrong with a packed object hands the file to its raw
// bytes, never to a wrong file; a launcher that does not read packed objects installs the same
// release raw.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/packed_index.h"
#include "engine/synchronize.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/packed_objects.h"
#include "tests/support/sizes.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::MiB;
using test::Sha256Hex;

constexpr char Map[] = "content/maps/world.bsp";
constexpr char Script[] = "content/scripts.txt";

// Text that compresses to about a third: lines of words from a small vocabulary, seeded.
std::string Text(uint64_t size, uint32_t seed) {
  static const char* const Words[] = {"ship",  "orbit", "dock",  "cargo", "pilot", "sector", "beacon", "drift",
                                      "hull",  "relay", "flare", "comet", "vault", "signal", "quartz", "nebula"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += Words[random() % 16];
    text += random() % 8 == 0 ? '\n' : ' ';
    if (random() % 64 == 0) text += std::to_string(random());
  }
  text.resize(size);
  return text;
}

class PackedUpdateTest : public test::SyncFixture {
 protected:
  PackedUpdateTest() : SyncFixture("1.0.0", L"Starfold Ascend"), map_(Text(6 * MiB, 1)), script_(Text(300000, 2)) {
    release_.Set(Map, map_);
    release_.IndexChunks(Map);
    release_.Pack(Map);
    release_.Set(Script, script_);
    release_.Pack(Script);
  }

  std::string ObjectPathOf(const std::string& bytes) const { return "/vexa/" + ObjectPath(Sha256Hex(bytes)); }
  std::string MapObject() const { return ObjectPathOf(release_.PackedObjectBytes(Map)); }
  std::string MapIndex() const { return ObjectPathOf(release_.PackedIndexBytes(Map)); }
  std::string ScriptObject() const { return ObjectPathOf(release_.PackedObjectBytes(Script)); }

  // Bytes of every release file but the two packed ones.
  uint64_t OtherBytes() const { return release_.TotalBytes() - map_.size() - script_.size(); }

  size_t RawRequests(const char* path) const { return server_.RequestsFor(release_.ServerPath(path)).size(); }

  const std::string map_;
  const std::string script_;
};

TEST_F(PackedUpdateTest, AFreshInstallReceivesThePackedBytes) {
  release_.Publish(server_);
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  const std::string object = release_.PackedObjectBytes(Map);
  const std::string index = release_.PackedIndexBytes(Map);
  const std::string scriptObject = release_.PackedObjectBytes(Script);
  ASSERT_LT(object.size(), map_.size() / 2);  // the text compresses
  EXPECT_EQ(result.downloadedBytes, OtherBytes() + object.size() + index.size() + scriptObject.size());
  EXPECT_EQ(RawRequests(Map), 0u);
  EXPECT_EQ(RawRequests(Script), 0u);
  // The map's object in ranges, up to 4 MiB of the file each: at least two of them.
  const auto ranges = server_.RequestsFor(MapObject());
  EXPECT_GE(ranges.size(), 2u);
  for (const auto& request : ranges) EXPECT_TRUE(request.Header("Range").has_value());
  EXPECT_EQ(server_.BytesServed(MapObject()), object.size());
  EXPECT_EQ(server_.RequestsFor(ScriptObject()).size(), 1u);
  EXPECT_FALSE(fs::exists(State(L"staging")));
}

// An update receives the packed index and the packed bytes of the chunks the player lacks. Worked
// out from the fixture: the rewrite lies in the chunks whose extent in the new file overlaps it,
// plus those whose cut it moved; their packed lengths are read from the new packed index.
TEST_F(PackedUpdateTest, AnUpdateReceivesThePackedBytesOfTheMissingChunks) {
  release_.Publish(server_);
  Sync();
  std::string next = map_;
  next.replace(3 * MiB, 40000, Text(40000, 3));
  release_.SetVersion("1.0.1");
  release_.Set(Map, next);
  release_.Publish(server_);
  server_.ClearRequests();

  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(RawRequests(Map), 0u);
  // The chunks of the new file that the installed one does not hold, packed.
  const test::PackedForm installed = test::PackChunks(map_);
  const test::PackedForm packed = test::PackChunks(next);
  std::set<ChunkDigest> held;
  for (const PackedChunk& chunk : installed.packed.chunks) held.insert(chunk.sha256);
  uint64_t missing = 0;
  uint64_t missingRaw = 0;
  for (const PackedChunk& chunk : packed.packed.chunks) {
    if (held.contains(chunk.sha256)) continue;
    missing += chunk.packedLength;
    missingRaw += chunk.length;
  }
  ASSERT_GT(missing, 0u);
  ASSERT_LT(missingRaw, 600000u);  // the 40,000 bytes, and the chunks around them
  EXPECT_EQ(result.downloadedBytes, packed.index.size() + missing);
}

// Each way a packed object can be unusable ends with the file from its raw bytes, never a wrong
// file.
struct PackedBreakage {
  const char* name;
  std::function<void(test::ReleaseServer& server, const PackedUpdateTest& test)> apply;
};

void PrintTo(const PackedBreakage& breakage, std::ostream* out) { *out << breakage.name; }

class PackedFallbackTest : public PackedUpdateTest, public ::testing::WithParamInterface<PackedBreakage> {
 public:
  using PackedUpdateTest::MapIndex;
  using PackedUpdateTest::MapObject;
  using PackedUpdateTest::ScriptObject;
};

const PackedBreakage PackedBreakages[] = {
    {"ObjectsMissing",
     [](test::ReleaseServer& server, const PackedUpdateTest& test) {
       const auto& t = static_cast<const PackedFallbackTest&>(test);
       server.SetBehavior(t.MapObject(), {.status = 404});
       server.SetBehavior(t.ScriptObject(), {.status = 404});
     }},
    {"IndexMissing",
     [](test::ReleaseServer& server, const PackedUpdateTest& test) {
       server.SetBehavior(static_cast<const PackedFallbackTest&>(test).MapIndex(), {.status = 410});
     }},
    {"ObjectsWithAFlippedByte",
     [](test::ReleaseServer& server, const PackedUpdateTest& test) {
       const auto& t = static_cast<const PackedFallbackTest&>(test);
       server.SetBehavior(t.MapObject(), {.flipByteAt = 100000});
       server.SetBehavior(t.ScriptObject(), {.flipByteAt = 1000});
     }},
    {"RangesIgnored",
     [](test::ReleaseServer& server, const PackedUpdateTest& test) {
       server.SetBehavior(static_cast<const PackedFallbackTest&>(test).MapObject(), {.ignoreRange = true});
     }},
    {"ObjectsCutShort",
     [](test::ReleaseServer& server, const PackedUpdateTest& test) {
       const auto& t = static_cast<const PackedFallbackTest&>(test);
       server.SetBehavior(t.ScriptObject(), {.shortBy = 10});
       server.SetBehavior(t.MapObject(), {.contentRange = "bytes 0-9/10"});
     }},
};

TEST_P(PackedFallbackTest, EndsWithTheReleaseByteForByte) {
  release_.Publish(server_);
  GetParam().apply(server_, *this);
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.updatedFiles, release_.files().size());
  EXPECT_FALSE(fs::exists(State(L"staging")));
}

INSTANTIATE_TEST_SUITE_P(Breakages, PackedFallbackTest, ::testing::ValuesIn(PackedBreakages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackedUpdateTest, WithoutPackedObjectsTheSameReleaseInstallsRaw) {
  services_.packedObjects = false;
  release_.Publish(server_);
  const UpdateResult result = Sync();
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(result.downloadedBytes, release_.TotalBytes());
  EXPECT_TRUE(server_.RequestsFor(MapObject()).empty());
  EXPECT_TRUE(server_.RequestsFor(ScriptObject()).empty());
}

// A packed install paused part way goes on from the chunks it staged.
TEST_F(PackedUpdateTest, APausedPackedInstallGoesOnFromWhatItStaged) {
  release_.Publish(server_);
  server_.SetBehavior(MapObject(), {.stallAfter = 100000, .times = 1});
  ASSERT_EQ(SyncPausedAtStall(), PausedMessage);
  const uint64_t servedBefore = server_.BytesServed(MapObject());

  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(RawRequests(Map), 0u);
  // Over both runs, at most the object once more than what the first run had on its way.
  EXPECT_LE(server_.BytesServed(MapObject()), servedBefore + release_.PackedObjectBytes(Map).size());
}

}  // namespace
}  // namespace vexa
