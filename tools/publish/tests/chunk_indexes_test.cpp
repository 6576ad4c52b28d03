// Chunk indexes: build writes one per large file under its digest and names it in the file's
// entry, verify checks each against its file, and diff predicts what a launcher that reads them
// downloads.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/chunk_index.h"
#include "core/chunker.h"
#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;
using Json = nlohmann::json;

// Each test writes a small game of patterned bytes, runs build on it and reads the release back:
// the chunks object in manifest.json leads by its digest to the index under objects/, which is
// compared with a fresh run of the chunker. The verify cases change one built release each and
// look for the matching report line. The diff tests build two releases, replacing the fixture's
// game map between the builds, and compare the predicted download with the size of the new index.
std::span<const std::byte> AsBytes(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

// Small enough to keep the fixtures small, large enough for several chunks of the default sizes.
const std::vector<std::string> Threshold = {"--chunk-threshold", "100000"};

// Takes the options by value, so the shared Threshold list and the caller's own list stay as they
// are.
std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The "chunks" object of the file's entry in the release's list, or null.
Json ChunksOf(const fs::path& release, const std::string& path) {
  const Json list = Json::parse(ReadFile(release / "manifest.json"));
  for (const Json& file : list.at("files")) {
    // value() falls back to null when the key is absent, so a file listed without an index gives
    // the same result as a path that is not listed.
    if (file.at("path") == path) return file.value("chunks", Json());
  }
  return Json();
}

uint64_t PredictedBytes(const std::string& out) {
  // Reads the last occurrence. 16 is the length of "downloadedBytes=", and stoull stops at the
  // first character after the digits.
  const size_t at = out.rfind("downloadedBytes=");
  // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function. The
  // check for npos below keeps substr from starting at a wrapped position.
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? 0 : std::stoull(out.substr(at + 16));
}

class ChunkIndexes : public testing::Test {
 protected:
  void SetUp() override {
    game = TypicalGameFiles();
    game["content/maps/big.bsp"] = PatternBytes("big", 600000);
    // At 200,000 bytes it is over the 100,000 threshold, so its size is not what keeps an index
    // away.
    game["bin/dedicated.dll"] = PatternBytes("server", 200000);  // server-only: never fetched, never chunked
  }
  void Build(const fs::path& release, const std::vector<std::string>& options) {
    // The game folder is named after the release, so a test can build several releases from
    // different contents without files of one game staying behind in the next.
    MakeGameFolder(folder / ("game-" + release.filename().string()), game);
    const RunResult built = BuildRelease(folder / ("game-" + release.filename().string()), release, "2026.1", options);
    ASSERT_EQ(built.exitCode, 0) << built.err;
  }

  TempFolder folder;
  std::map<std::string, std::string> game;
};

TEST_F(ChunkIndexes, BuildNamesAnIndexOfEveryLargeFileThatPlayersFetch) {
  Build(folder / "release", With(Threshold, {"--serial", "1"}));
  const Json chunks = ChunksOf(folder / "release", "content/maps/big.bsp");
  ASSERT_TRUE(chunks.is_object());
  // The index is stored as an object too, so its digest is both its name and the check of its
  // bytes.
  const std::string bytes = ReadFile(folder / "release" / ObjectPath(chunks.at("sha256").get<std::string>()));
  EXPECT_EQ(Sha256Of(bytes), chunks.at("sha256"));
  EXPECT_EQ(bytes.size(), chunks.at("size").get<uint64_t>());

  const std::optional<ChunkIndex> index = ParseChunkIndex(AsBytes(bytes));
  ASSERT_TRUE(index);
  const std::string& file = game["content/maps/big.bsp"];
  EXPECT_EQ(index->fileSize, file.size());
  EXPECT_EQ(index->parameters, DefaultChunkerParameters);
  // The expected boundaries come from cutting the same bytes again with the same parameters.
  const std::vector<uint32_t> lengths = ChunkLengths(AsBytes(file), DefaultChunkerParameters);
  // A different count must end the test here, because the loop below indexes both lists with one
  // counter.
  ASSERT_EQ(index->chunks.size(), lengths.size());
  ASSERT_GT(lengths.size(), 3u);
  // Chunks lie end to end, so each starts at the sum of the lengths before it: after lengths of
  // 70,000 and 50,000 the third starts at 120,000.
  uint64_t offset = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(index->chunks[i].length, lengths[i]);
    EXPECT_EQ(DigestText(index->chunks[i].sha256), Sha256Of(file.substr(offset, lengths[i]))) << i;
    offset += lengths[i];
  }

  EXPECT_TRUE(ChunksOf(folder / "release", "content/maps/outpost.bsp").is_object());   // 300,000 bytes
  EXPECT_TRUE(ChunksOf(folder / "release", "StarfoldAscend.exe").is_null());          // a few bytes
  EXPECT_TRUE(ChunksOf(folder / "release", "bin/dedicated.dll").is_null());           // server-only

  // Without the option, only files of 4 MiB and more get one: none here.
  Build(folder / "default", {"--serial", "1"});
  EXPECT_TRUE(ChunksOf(folder / "default", "content/maps/big.bsp").is_null());
  // The threshold alone would give big.bsp an index, as in the first build; --no-chunk-indexes
  // overrides it.
  Build(folder / "none", With(Threshold, {"--serial", "1", "--no-chunk-indexes"}));
  EXPECT_TRUE(ChunksOf(folder / "none", "content/maps/big.bsp").is_null());
}

struct VerifyCase {
  const char* what;
  // Changes the built release; gets the release folder and the big file's index object.
  std::function<void(const fs::path&, const fs::path&)> change;
  std::string line;  // expected in the report; empty: the release is good
};

class VerifyIndexes : public ChunkIndexes, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyIndexes, EveryIndexIsCheckedAgainstItsFile) {
  const VerifyCase& c = GetParam();
  const fs::path release = folder / "release";
  // Without content names the game files get no objects of their own, so a case can only upset the
  // check of the chunk indexes.
  Build(release, With(Threshold, {"--serial", "1", "--no-content-names"}));
  // Read before the change, since a case may put another digest into the list. at() throws if
  // build named no index, which fails the case here.
  const std::string sha256 = ChunksOf(release, "content/maps/big.bsp").at("sha256");
  c.change(release, release / ObjectPath(sha256));
  const RunResult verified = Publish({"verify", release.string()});
  if (c.line.empty()) {
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
    EXPECT_NE(verified.out.find("The release is good."), std::string::npos) << verified.out;
    return;
  }
  EXPECT_NE(verified.exitCode, 0) << verified.out;
  std::string expected = c.line;
  // 5 is the length of the placeholder. Cases that rename the index leave it out, because the list
  // then holds another digest than this one.
  if (const size_t at = expected.find("<sha>"); at != std::string::npos) expected.replace(at, 5, sha256);
  EXPECT_NE(verified.out.find(expected), std::string::npos) << c.what << "\n" << verified.out;
  EXPECT_NE(verified.out.find("The release is NOT good."), std::string::npos) << verified.out;
}

// Names a different object, with that object's real size and digest, in the list.
void RenameIndex(const fs::path& release, const fs::path& index, const std::string& bytes) {
  const std::string oldName = index.filename().string();
  const std::string newName = Sha256Of(bytes);
  WriteFile(release / ObjectPath(newName), bytes);
  std::string list = ReadFile(release / "manifest.json");
  // Both digests are equally long, so nothing after this place in the list moves.
  list.replace(list.find(oldName), oldName.size(), newName);
  // The old object is still in place, so its size can be read here. The closing brace makes the
  // whole number match, and searching from the new digest onwards skips equal sizes in earlier
  // entries.
  const std::string oldSize = "\"size\": " + std::to_string(fs::file_size(index)) + "}";
  list.replace(list.find(oldSize, list.find(newName)), oldSize.size(), "\"size\": " + std::to_string(bytes.size()) + "}");
  WriteFile(release / "manifest.json", list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyIndexes,
    testing::Values(
        VerifyCase{"as built", [](const fs::path&, const fs::path&) {}, ""},
        VerifyCase{"missing", [](const fs::path&, const fs::path& index) { fs::remove(index); },
                   "index    content/maps/big.bsp: its chunk index objects/<sha> is missing"},
        VerifyCase{"other bytes under its name",
                   [](const fs::path&, const fs::path& index) { WriteFile(index, ReadFile(index) + "x"); },
                   "index    content/maps/big.bsp: its chunk index objects/<sha> does not have the listed size and SHA-256"},
        VerifyCase{"not an index", [](const fs::path& release, const fs::path& index) { RenameIndex(release, index, std::string(76, 'x')); },
                   "is not a chunk index launchers read"},
        VerifyCase{"the index of other bytes",
                   [](const fs::path& release, const fs::path& index) {
                     const std::string other = PatternBytes("other", 600000);
                     // The total is 600,000 bytes, the same as big.bsp, so the file size alone
                     // does not give the wrong index away.
                     ChunkIndex wrong{DefaultChunkerParameters, other.size(), {}};
                     for (const uint32_t length : ChunkLengths(AsBytes(other), DefaultChunkerParameters)) {
                       wrong.chunks.push_back({length, {}});
                     }
                     // Goes in with its true size and digest, so verify gets past those checks and
                     // has to compare the chunks.
                     RenameIndex(release, index, FormatChunkIndex(wrong));
                   },
                   "does not describe its chunks"}));

class PredictChunkReuse : public ChunkIndexes {
 protected:
  // The prediction for a player on a release of `game` updating to one of `next`.
  RunResult Diff(const std::map<std::string, std::string>& next) {
    Build(folder / "1", With(Threshold, {"--serial", "1"}));
    // Build reads the member, so the first release must be finished before the new contents
    // replace it.
    game = next;
    Build(folder / "2", With(Threshold, {"--serial", "2"}));
    return Publish({"diff", (folder / "1").string(), (folder / "2").string()});
  }
  uint64_t IndexSize(const std::string& path) { return ChunksOf(folder / "2", path).at("size").get<uint64_t>(); }
};

TEST_F(PredictChunkReuse, ARenamedFileCostsItsIndexOnly) {
  std::map<std::string, std::string> next = game;
  // Copied before the erase, since operator[] on an erased path would insert an empty file.
  next["content/maps/renamed.bsp"] = next["content/maps/big.bsp"];
  next.erase("content/maps/big.bsp");
  const RunResult diff = Diff(next);
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  EXPECT_EQ(PredictedBytes(diff.out), IndexSize("content/maps/renamed.bsp")) << diff.out;
  EXPECT_NE(diff.out.find("without chunk reuse the update downloads 585.9 KiB (600000 bytes)"), std::string::npos)
      << diff.out;
}

TEST_F(PredictChunkReuse, ASmallChangeCostsTheChunksAroundIt) {
  std::map<std::string, std::string> next = game;
  // Replaces 1,000 bytes with as many, so the data after the change keeps its offsets and the file
  // stays at 600,000 bytes.
  next["content/maps/big.bsp"].replace(300000, 1000, PatternBytes("patch", 1000));
  const RunResult diff = Diff(next);
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  const uint64_t fetched = PredictedBytes(diff.out) - IndexSize("content/maps/big.bsp");
  EXPECT_GE(fetched, 1000u) << diff.out;
  // Two chunks of 262,144 bytes make 524,288, which is below 600,000, so fetching the whole file
  // would fail this bound.
  EXPECT_LE(fetched, 2u * 262144u) << diff.out;  // at most the chunks on either side of the change
  EXPECT_NE(diff.out.find("1 file of 585.9 KiB built from chunks the player already has"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("A fresh install downloads"), std::string::npos) << diff.out;
}

TEST_F(PredictChunkReuse, AFileChangedThroughoutIsFetchedWholeAfterItsIndex) {
  std::map<std::string, std::string> next = game;
  next["content/maps/big.bsp"] = PatternBytes("big, re-encrypted", 600000);
  const RunResult diff = Diff(next);
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  // No chunk can be reused, and the index has been fetched by then, so it is paid for on top of
  // the file.
  EXPECT_EQ(PredictedBytes(diff.out), IndexSize("content/maps/big.bsp") + 600000u) << diff.out;
}

}  // namespace
}  // namespace vexa::publish
