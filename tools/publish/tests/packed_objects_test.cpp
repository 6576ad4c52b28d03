// Packed objects: build writes them where zstd pays and names them in the files' entries, verify
// decodes each against its file, and diff predicts what a launcher that reads them downloads.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <zstd.h>

#include "core/chunk_index.h"
#include "core/packed_frame.h"
#include "core/packed_index.h"
#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;
using Json = nlohmann::json;

// Builds releases whose game has one file for each packing outcome, then follows the names in the
// list to the objects and decodes them independently of verify. SetUp fills the game, Build
// publishes it as it stands at that moment, EntryOf reads a file's entry and Object fetches the
// bytes that a name in it points to. The parameterized cases spoil one release each and look for
// verify's complaint, and the last test adds up a player's download itself to compare it with
// diff. ByteSpan only views its string, so a temporary passed to it must not be used after the
// full expression.
std::span<const std::byte> ByteSpan(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

// Text zstd shrinks a lot, different at every line.
std::string Prose(std::string_view seed, size_t size) {
  std::string text;
  for (size_t line = 0; text.size() < size; ++line) {
    text += std::string(seed) + " line " + std::to_string(line * 7919 % 100003) + ": the convoy waits at the gate\n";
  }
  // Cuts the last line off at the size, so a longer text with the same seed starts with the
  // shorter one: 30001 bytes are the 30000 and one more.
  text.resize(size);
  return text;
}

// Low enough that the two 600000-byte maps are split into chunks, while the readme with its 30000
// bytes stays a single object.
const std::vector<std::string> SmallChunks = {"--chunk-threshold", "100000"};

// Takes the options by value, so SmallChunks stays as it is for the next build.
std::vector<std::string> Plus(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The file's entry in the release's list.
Json EntryOf(const fs::path& release, const std::string& path) {
  // Read afresh on every call, since some tests rewrite the list between calls. A path that is not
  // listed gives a null Json, on which at() raises.
  const Json list = Json::parse(ReadFile(release / "manifest.json"));
  for (const Json& file : list.at("files")) {
    if (file.at("path") == path) return file;
  }
  return Json();
}

class PackedObjects : public testing::Test {
 protected:
  void SetUp() override {
    game = TypicalGameFiles();
    game["content/maps/text.bsp"] = Prose("text", 600000);     // chunked, frames
    game["content/maps/mixed.bsp"] = Prose("mixed", 200000) + PatternBytes("mixed", 400000);  // frames and stored chunks
    game["content/readme.txt"] = Prose("readme", 30000);      // a whole-file object
    game["content/tiny.txt"] = Prose("tiny", 300);            // saves less than 1 KiB: none
    game["bin/dedicated.dll"] = Prose("server", 200000);      // server-only: never packed
  }
  void Build(const fs::path& release, const std::vector<std::string>& options) {
    // Each release gets a game folder of its own, named after it, so a test can change the game
    // between two builds without touching the first one's source.
    const fs::path source = folder / ("game-" + release.filename().string());
    MakeGameFolder(source, game);
    const RunResult built = BuildRelease(source, release, "2026.1", options);
    // ASSERT_EQ returns from the function it stands in, which is why Build has to return void.
    ASSERT_EQ(built.exitCode, 0) << built.err;
    buildOut = built.out;
  }
  // Works for anything in the list that carries a sha256: the packed object, its packed index or
  // the chunk index.
  std::string Object(const fs::path& release, const Json& name) {
    return ReadFile(release / ObjectPath(name.at("sha256").get<std::string>()));
  }

  TempFolder folder;
  std::map<std::string, std::string> game;
  std::string buildOut;
};

TEST_F(PackedObjects, BuildPacksEveryFileWhereItPaysAndEachDecodesToItsFile) {
  const fs::path release = folder / "release";
  Build(release, Plus(SmallChunks, {"--serial", "1"}));

  for (const std::string path : {"content/maps/text.bsp", "content/maps/mixed.bsp"}) {
    SCOPED_TRACE(path);
    const Json entry = EntryOf(release, path);
    ASSERT_TRUE(entry.contains("packed")) << entry.dump();
    const std::string object = Object(release, entry.at("packed"));
    const std::string indexBytes = Object(release, entry.at("packed").at("index"));
    EXPECT_EQ(Sha256Of(object), entry.at("packed").at("sha256"));
    EXPECT_EQ(object.size(), entry.at("packed").at("size").get<uint64_t>());
    EXPECT_EQ(Sha256Of(indexBytes), entry.at("packed").at("index").at("sha256"));
    const std::optional<PackedIndex> index = ParsePackedIndex(ByteSpan(indexBytes));
    ASSERT_TRUE(index);
    // The packed index holds the chunk index's chunks, and each frame decodes to its chunk.
    EXPECT_EQ(vexa::ChunksOf(*index), ParseChunkIndex(ByteSpan(Object(release, entry.at("chunks")))));
    // Where each chunk's packed bytes start in the object. They differ from the positions in the
    // file, which the loop counts separately in offset.
    const std::vector<uint64_t> offsets = PackedOffsets(*index);
    const std::string& file = game[path];
    FrameDecoder decoder;
    uint64_t offset = 0;
    size_t stored = 0;
    for (size_t k = 0; k < index->chunks.size(); ++k) {
      const PackedChunk& chunk = index->chunks[k];
      // Given exactly the chunk's unpacked length, so a frame that decodes to more has no room to
      // do so.
      std::vector<std::byte> out(chunk.length);
      ASSERT_EQ(UnpackChunk(decoder, chunk, ByteSpan(object).subspan(offsets[k], chunk.packedLength), out),
                FrameFault::None);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), file.substr(offset, chunk.length));
      // Moves on by the unpacked length, because offset is a position in the game file; the
      // position in the object comes from offsets[k].
      offset += chunk.length;
      stored += chunk.stored();
    }
    // Together with the comparison of each piece this shows that the chunks cover the file from
    // start to end without a gap.
    EXPECT_EQ(offset, file.size());
    if (path == "content/maps/text.bsp") EXPECT_EQ(stored, 0u);
    if (path == "content/maps/mixed.bsp") EXPECT_GT(stored, 0u);  // the random part is stored as it is
  }

  const Json readme = EntryOf(release, "content/readme.txt");
  ASSERT_TRUE(readme.contains("packed"));
  // Without chunks there is nothing to index: the object is one zstd frame of the whole file,
  // decoded in a single step below.
  EXPECT_FALSE(readme.at("packed").contains("index"));
  const std::string frame = Object(release, readme.at("packed"));
  std::vector<std::byte> out(30000);
  FrameDecoder decoder;
  ASSERT_EQ(decoder.Decode(ByteSpan(frame), out), FrameFault::None);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), game["content/readme.txt"]);

  // However well they shrink, 300 bytes cannot save 1 KiB. The map has bytes zstd cannot shrink,
  // and the server's file stays unpacked although its text would shrink well.
  EXPECT_FALSE(EntryOf(release, "content/tiny.txt").contains("packed"));
  EXPECT_FALSE(EntryOf(release, "content/maps/outpost.bsp").contains("packed"));  // random bytes
  EXPECT_FALSE(EntryOf(release, "bin/dedicated.dll").contains("packed"));
  // No partial object is left behind.
  for (const auto& item : fs::directory_iterator(release / "objects")) {
    // A name with ".packing" would be an object that was still being written when build ended.
    EXPECT_EQ(item.path().filename().string().find(".packing"), std::string::npos) << item.path();
  }
  // The three are text.bsp, mixed.bsp and readme.txt.
  EXPECT_NE(buildOut.find("packed objects (zstd level 3): 3 files"), std::string::npos) << buildOut;
  EXPECT_EQ(Publish({"verify", release.string()}).exitCode, 0);
}

TEST_F(PackedObjects, WithoutThemTheReleaseIsWhatItWasAndTheLevelIsChecked) {
  Build(folder / "plain", Plus(SmallChunks, {"--serial", "1", "--no-packed"}));
  EXPECT_EQ(buildOut.find("packed objects"), std::string::npos) << buildOut;
  Build(folder / "packed", Plus(SmallChunks, {"--serial", "1"}));
  // The same list but for the "packed" keys, and no other objects.
  std::string plain = ReadFile(folder / "plain" / "manifest.json");
  EXPECT_EQ(plain.find("\"packed\""), std::string::npos);
  Json packed = Json::parse(ReadFile(folder / "packed" / "manifest.json"));
  std::set<std::string> extra;
  for (Json& file : packed.at("files")) {
    if (!file.contains("packed")) continue;
    // The digests have to be collected before the key is erased. They are the objects that only
    // the packed release may have.
    extra.insert(file["packed"]["sha256"].get<std::string>());
    if (file["packed"].contains("index")) extra.insert(file["packed"]["index"]["sha256"].get<std::string>());
    file.erase("packed");
  }
  // Compared as parsed values, so this is about keys and their contents and not about spacing.
  EXPECT_EQ(packed, Json::parse(plain));
  std::set<std::string> plainObjects, packedObjects;
  for (const auto& item : fs::directory_iterator(folder / "plain" / "objects")) plainObjects.insert(item.path().filename());
  for (const auto& item : fs::directory_iterator(folder / "packed" / "objects")) packedObjects.insert(item.path().filename());
  // The plain release's objects plus those named under "packed" must be exactly what the packed
  // release holds; an object that nothing names would show up here.
  plainObjects.insert(extra.begin(), extra.end());
  EXPECT_EQ(packedObjects, plainObjects);

  Build(folder / "level19", Plus(SmallChunks, {"--serial", "1", "--pack-level", "19"}));
  EXPECT_NE(buildOut.find("packed objects (zstd level 19): 3 files"), std::string::npos) << buildOut;
  EXPECT_EQ(Publish({"verify", (folder / "level19").string()}).exitCode, 0);
  // 0 and 20 lie just outside the accepted levels, and a level together with --no-packed
  // contradicts itself. These are usage errors with exit code 2, unlike the 1 of a release that
  // fails verify.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--pack-level", "0"}, {"--pack-level", "20"}, {"--pack-level", "3", "--no-packed"}}) {
    MakeGameFolder(folder / "game-wrong", game);
    EXPECT_EQ(BuildRelease(folder / "game-wrong", folder / "wrong", "2026.1", Plus(wrong, {"--serial", "1"})).exitCode, 2)
        << wrong[0];
  }
}

// One way to spoil a release, and a piece of the text verify has to print on the line for that
// file.
struct PackedSpoil {
  const char* what;
  const char* path;  // the file whose packed object is spoiled
  // Changes the release; gets the release folder and the file's "packed" object.
  std::function<void(const fs::path&, const Json&)> change;
  std::string line;  // expected in verify's report
};

// Puts other bytes in place of the object name names, under their own name, and names them in the list.
void Substitute(const fs::path& release, const Json& name, const std::string& bytes) {
  const std::string oldName = name.at("sha256");
  const std::string newName = Sha256Of(bytes);
  // The new bytes get a name that fits them and the list is changed to match, so size and digest
  // are right again and verify has to decode the object to find the fault.
  WriteFile(release / ObjectPath(newName), bytes);
  std::string list = ReadFile(release / "manifest.json");
  // Matches the list as build writes it, spacing included, and stops before whatever follows the
  // size, so it fits a packed object with an index behind it as well as the index itself.
  const std::string oldText = "{\"sha256\": \"" + oldName + "\", \"size\": " + std::to_string(name.at("size").get<uint64_t>());
  const size_t at = list.find(oldText);
  ASSERT_NE(at, std::string::npos);
  list.replace(at, oldText.size(), "{\"sha256\": \"" + newName + "\", \"size\": " + std::to_string(bytes.size()));
  WriteFile(release / "manifest.json", list);
}

std::string ZstdFrame(const std::string& bytes) {
  // ZSTD_compressBound gives the room for the worst case; the frame is then cut to the length that
  // ZSTD_compress returns.
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3));
  return frame;
}

class VerifyPacked : public PackedObjects, public testing::WithParamInterface<PackedSpoil> {};

TEST_P(VerifyPacked, EveryPackedObjectIsDecodedAgainstItsFile) {
  const PackedSpoil& c = GetParam();
  const fs::path release = folder / "release";
  // Without content names in the list, verify's check of every file's own object stays out of the
  // way and the complaint has to come from the packed ones.
  Build(release, Plus(SmallChunks, {"--serial", "1", "--no-content-names"}));
  c.change(release, EntryOf(release, c.path).at("packed"));
  const RunResult verified = Publish({"verify", release.string()});
  EXPECT_EQ(verified.exitCode, 1) << verified.out;
  const size_t line = verified.out.find("  packed   " + std::string(c.path) + ": ");
  ASSERT_NE(line, std::string::npos) << c.what << "\n" << verified.out;
  // Searches only up to the end of the file's own line, so the same words in a line about another
  // file do not count.
  EXPECT_NE(verified.out.substr(line, verified.out.find('\n', line) - line).find(c.line), std::string::npos)
      << c.what << "\n" << verified.out;
  EXPECT_NE(verified.out.find("The release is NOT good."), std::string::npos) << verified.out;
}

std::string ObjectText(const Json& name) { return ObjectPath(name.at("sha256").get<std::string>()); }

// The first three cases remove an object or leave it under a name its bytes no longer fit. The
// others go through Substitute, so their names fit and only the contents are wrong: 30000 bytes of
// another text have the right length but differ, while 30001 bytes of the same text run one past
// the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyPacked,
    testing::Values(
        PackedSpoil{"no object", "content/maps/text.bsp",
                    [](const fs::path& r, const Json& p) { fs::remove(r / ObjectText(p)); }, "is missing"},
        PackedSpoil{"no packed index", "content/maps/text.bsp",
                    [](const fs::path& r, const Json& p) { fs::remove(r / ObjectText(p.at("index"))); },
                    "its packed index objects/"},
        PackedSpoil{"other bytes under the object's name", "content/readme.txt",
                    [](const fs::path& r, const Json& p) {
                      std::string bytes = ReadFile(r / ObjectText(p));
                      // Flips one bit, which keeps the size and changes only the digest.
                      bytes.back() ^= 1;
                      WriteFile(r / ObjectText(p), bytes);
                    },
                    "does not have the listed size and SHA-256"},
        PackedSpoil{"a whole-file object of other bytes", "content/readme.txt",
                    [](const fs::path& r, const Json& p) { Substitute(r, p, ZstdFrame(Prose("other", 30000))); },
                    "decodes to other bytes"},
        PackedSpoil{"a whole-file object that decodes to more", "content/readme.txt",
                    [](const fs::path& r, const Json& p) { Substitute(r, p, ZstdFrame(Prose("readme", 30001))); },
                    "decodes to more bytes"},
        PackedSpoil{"a chunk that is no frame", "content/maps/text.bsp",
                    [](const fs::path& r, const Json& p) {
                      std::string bytes = ReadFile(r / ObjectText(p));
                      // Overwrites the start of the first frame, where zstd has its magic number.
                      // The length stays the same, so the offsets from the packed index still fit.
                      bytes.replace(0, 8, "garbage!");
                      Substitute(r, p, bytes);
                    },
                    "is not a zstd frame the launcher decodes"},
        PackedSpoil{"a packed index of other chunks", "content/maps/text.bsp",
                    [](const fs::path& r, const Json& p) {
                      std::optional<PackedIndex> index = ParsePackedIndex(ByteSpan(ReadFile(r / ObjectText(p.at("index")))));
                      // Changes one digest and no length: the index can still be read, but it no
                      // longer names the chunks of this file.
                      index->chunks[1].sha256[0] ^= 1;
                      Substitute(r, p.at("index"), FormatPackedIndex(*index));
                    },
                    "does not describe its chunks"}));

TEST_F(PackedObjects, DiffPredictsThePackedBytesOfTheChunksAPlayerLacks) {
  Build(folder / "first", Plus(SmallChunks, {"--serial", "1"}));
  std::string& text = game["content/maps/text.bsp"];
  // Twenty bytes replace twenty, so the file keeps its length and nothing after the change moves.
  text.replace(300000, 20, "a new order arrives!");
  Build(folder / "second", Plus(SmallChunks, {"--previous", (folder / "first").string()}));
  const RunResult diff = Publish({"diff", (folder / "first").string(), (folder / "second").string()});
  ASSERT_EQ(diff.exitCode, 0) << diff.err;

  // One changed run: the chunks of the new file that the old one lacks, raw and packed.
  const Json entry = EntryOf(folder / "second", "content/maps/text.bsp");
  const std::optional<PackedIndex> index = ParsePackedIndex(ByteSpan(Object(folder / "second", entry["packed"]["index"])));
  const std::optional<ChunkIndex> old =
      ParseChunkIndex(ByteSpan(Object(folder / "first", EntryOf(folder / "first", "content/maps/text.bsp")["chunks"])));
  ASSERT_TRUE(index && old);
  // What a player with the first release already has, by the digest of the unpacked chunk. The
  // same digest decides for raw and packed downloads.
  std::set<std::string> held;
  for (const ChunkRecord& chunk : old->chunks) held.insert(DigestText(chunk.sha256));
  // The index has to be fetched before the missing chunks are known, so its size is part of the
  // download: the chunk index in the raw sum, the packed index in the packed one.
  uint64_t raw = entry["chunks"]["size"].get<uint64_t>();
  uint64_t packed = entry["packed"]["index"]["size"].get<uint64_t>();
  for (const PackedChunk& chunk : index->chunks) {
    if (held.contains(DigestText(chunk.sha256))) continue;
    raw += chunk.length;
    packed += chunk.packedLength;
  }
  EXPECT_LT(packed, raw);
  EXPECT_NE(diff.out.find("predicted: version=2026.1, updatedFiles=1, downloadedBytes=" + std::to_string(raw) + "\n"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("predicted with packed objects: version=2026.1, updatedFiles=1, downloadedBytes=" +
                          std::to_string(packed) + "\n"),
            std::string::npos)
      << diff.out;

  // A fresh install: every packed object with its packed index, every other file whole.
  uint64_t fresh = 0;
  for (const auto& [path, bytes] : game) {
    // Server-only, so a player's install does not download it.
    if (path == "bin/dedicated.dll") continue;
    const Json file = EntryOf(folder / "second", path);
    fresh += file.contains("packed")
                 ? file["packed"]["size"].get<uint64_t>() + file["packed"].value("index", Json{{"size", 0}})["size"].get<uint64_t>()
                 : bytes.size();
  }
  EXPECT_NE(diff.out.find("(" + std::to_string(fresh) + " bytes) for a fresh install"), std::string::npos) << diff.out;
}

}  // namespace
}  // namespace vexa::publish
