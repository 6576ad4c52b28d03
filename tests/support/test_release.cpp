/*
 * Builds a release in memory and derives everything that names its bytes from them: digests, chunk
 * indexes, packed objects and the JSON list. Nothing derived is cached; ManifestText and the
 * publishing methods each recompute it from the current maps, and their digests agree because the
 * same input gives the same bytes. A change made after publishing therefore shows only once the
 * release is published again. InstalledIn and FolderSnapshot look at the other end, the folder on
 * disk.
 */
#include "tests/support/test_release.h"

#include <nlohmann/json.hpp>

#include "core/hashing.h"
#include "core/path_rules.h"
#include "tests/support/child_process.h"
#include "tests/support/packed_objects.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"

namespace vexa::test {

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return FinishHexDigest(hash);
}

ChunkIndex ChunkIndexOf(std::string_view bytes, const ChunkerParameters& parameters) {
  ChunkIndex index{parameters, bytes.size(), {}};
  uint64_t offset = 0;
  // The lengths are laid end to end: lengths 100 and 50 hash bytes 0 to 99, then 100 to 149. A
  // record keeps no offset, so the order of the records is what places a chunk.
  for (const uint32_t length : ChunkLengths(std::as_bytes(std::span(bytes)), parameters)) {
    Sha256 hash;
    hash.Update(bytes.data() + offset, length);
    index.chunks.push_back(ChunkRecord{length, FinishDigest(hash)});
    offset += length;
  }
  return index;
}

TestRelease::TestRelease(std::string version) : version_(std::move(version)) {
  const std::string game = ReadBytes(ExecutableFolder() / L"fake_game.exe");
  for (std::string_view required : RequiredGameFiles) {
    const std::string path(required);
    // The path and version go into the text, so files differ from each other and between versions.
    // Executables are the same in every version, so an update between two releases sees no change
    // in them unless a test sets other bytes.
    files_[path] = path.ends_with(".exe") ? game : "contents of " + path + " in " + version_ + "\n";
  }
}

std::string TestRelease::ManifestText() const {
  nlohmann::json list = {{"schema", 2}, {"product", "vexa"}, {"version", version_}};
  if (clientDirectory_) list["gameDirectory"] = "Client";
  if (serial_) list["serial"] = *serial_;
  nlohmann::json files = nlohmann::json::array();
  // The map is ordered by path, so the list comes out the same whatever order a test added its
  // files in.
  for (const auto& [path, bytes] : files_) {
    nlohmann::json entry = {{"path", path}, {"size", bytes.size()}, {"sha256", Sha256Hex(bytes)}};
    if (indexed_.contains(path) || indexBytes_.contains(path)) {
      const std::string index = ChunkIndexBytes(path);
      entry[ChunkIndexKey] = {{"sha256", Sha256Hex(index)}, {"size", index.size()}};
    }
    if (packed_.contains(path)) {
      const std::string object = PackedObjectBytes(path);
      entry[PackedKey] = {{"sha256", Sha256Hex(object)}, {"size", object.size()}};
      // An empty index marks an object packed as one frame; its entry then has no "index" key.
      if (const std::string index = PackedIndexBytes(path); !index.empty()) {
        entry[PackedKey]["index"] = {{"sha256", Sha256Hex(index)}, {"size", index.size()}};
      }
    }
    files.push_back(entry);
  }
  list["files"] = files;
  if (launcher_) {
    list["launcher"] = {{"version", launcher_->version},
                        {"size", launcher_->bytes.size()},
                        {"sha256", Sha256Hex(launcher_->bytes)}};
  }
  return list.dump(2);
}

std::string TestRelease::ChunkIndexBytes(const std::string& path) const {
  // Bytes set by hand win over an index computed from the file. With neither, the lookup below
  // throws std::out_of_range.
  if (const auto bytes = indexBytes_.find(path); bytes != indexBytes_.end()) return bytes->second;
  return FormatChunkIndex(ChunkIndexOf(files_.at(path), indexed_.at(path)));
}

std::string TestRelease::PackedObjectBytes(const std::string& path) const {
  // Only IndexChunks parameters choose the chunked form. A file given just hand-made index bytes
  // is packed whole and has no packed index.
  const auto parameters = indexed_.find(path);
  return parameters != indexed_.end() ? PackChunks(files_.at(path), parameters->second).object
                                      : PackWhole(files_.at(path)).object;
}

std::string TestRelease::PackedIndexBytes(const std::string& path) const {
  const auto parameters = indexed_.find(path);
  return parameters != indexed_.end() ? PackChunks(files_.at(path), parameters->second).index : std::string();
}

uint64_t TestRelease::TotalBytes() const {
  uint64_t total = 0;
  for (const auto& [path, bytes] : files_) total += bytes.size();
  return total;
}

std::string TestRelease::ServerPath(const std::string& path) const {
  // Only release files move under "Client/"; the list, the launcher and the objects stay directly
  // under "/vexa/".
  return (clientDirectory_ ? "/vexa/Client/" : "/vexa/") + path;
}

void TestRelease::Publish(ReleaseServer& server) const {
  for (const auto& [path, bytes] : files_) server.Put(ServerPath(path), bytes);
  for (const auto& [path, parameters] : indexed_) {
    const std::string index = ChunkIndexBytes(path);
    server.Put("/vexa/" + ObjectPath(Sha256Hex(index)), index);
  }
  // A path that is also in indexed_ puts the same bytes at the same path again, which is harmless.
  for (const auto& [path, index] : indexBytes_) server.Put("/vexa/" + ObjectPath(Sha256Hex(index)), index);
  for (const std::string& path : packed_) {
    const std::string object = PackedObjectBytes(path);
    server.Put("/vexa/" + ObjectPath(Sha256Hex(object)), object);
    if (const std::string index = PackedIndexBytes(path); !index.empty()) {
      server.Put("/vexa/" + ObjectPath(Sha256Hex(index)), index);
    }
  }
  if (launcher_) server.Put("/vexa/VEXA-Launcher.exe", launcher_->bytes);
  // Put last, so that a client that reads the new list finds what it names already served. Files
  // of an earlier release that this one lacks are not taken off the server.
  server.Put("/vexa/manifest.json", ManifestText());
}

void TestRelease::PublishTo(const std::filesystem::path& baseFolder) const {
  const std::filesystem::path files = clientDirectory_ ? baseFolder / L"Client" : baseFolder;
  for (const auto& [path, bytes] : files_) WriteBytes(files / std::filesystem::path(path), bytes);
  for (const auto& [path, parameters] : indexed_) {
    const std::string index = ChunkIndexBytes(path);
    WriteBytes(baseFolder / std::filesystem::path(ObjectPath(Sha256Hex(index))), index);
  }
  for (const auto& [path, index] : indexBytes_) {
    WriteBytes(baseFolder / std::filesystem::path(ObjectPath(Sha256Hex(index))), index);
  }
  if (launcher_) WriteBytes(baseFolder / L"VEXA-Launcher.exe", launcher_->bytes);
  WriteBytes(baseFolder / L"manifest.json", ManifestText());
}

::testing::AssertionResult TestRelease::InstalledIn(const std::filesystem::path& folder) const {
  // Extra files in the folder are not an error, and the first mismatch in path order is the one
  // reported.
  for (const auto& [path, bytes] : files_) {
    const std::filesystem::path local = folder / std::filesystem::path(path);
    if (!std::filesystem::is_regular_file(local)) return ::testing::AssertionFailure() << path << " is missing";
    if (ReadBytes(local) != bytes) return ::testing::AssertionFailure() << path << " differs";
  }
  return ::testing::AssertionSuccess();
}

std::map<std::wstring, std::string> FolderSnapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::wstring, std::string> entries;
  if (!fs::exists(root)) return entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::wstring name = fs::relative(entry.path(), root).generic_wstring();
    // The marker cannot be mistaken for a file's hexadecimal digest, so a file replaced by a
    // folder of the same name shows up as a change.
    entries[name] = entry.is_directory() ? "<folder>" : Sha256Hex(ReadBytes(entry.path()));
  }
  return entries;
}

}  // namespace vexa::test
