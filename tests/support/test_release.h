// A release for tests: the ten required files plus whatever a test adds, its release list text,
// and publishing to the test release server under "/vexa/".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/chunk_index.h"

namespace vexa::test {

class ReleaseServer;

std::string Sha256Hex(std::string_view bytes);

// The chunk index of the bytes as the publisher writes it: cut with the parameters, each chunk's
// length and SHA-256.
ChunkIndex ChunkIndexOf(std::string_view bytes, const ChunkerParameters& parameters = DefaultChunkerParameters);

// Every file and folder below root (relative path with forward slashes) with the SHA-256 of its
// bytes, or "<folder>" for a folder; empty when root does not exist. Two snapshots are equal
// exactly when nothing below root changed.
std::map<std::wstring, std::string> FolderSnapshot(const std::filesystem::path& root);

struct LauncherBuild {
  std::string version;
  std::string bytes;
};

class TestRelease {
 public:
  // The ten required files with small distinct contents. The two executables are copies of the
  // fake game, so an installed release can be started.
  explicit TestRelease(std::string version);

  void Set(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  void Remove(const std::string& path) {
    files_.erase(path);
    indexed_.erase(path);
    indexBytes_.erase(path);
    packed_.erase(path);
  }
  // The file's entry names a chunk index of its bytes (as they are when the release is published),
  // published under its digest in "objects/".
  void IndexChunks(const std::string& path, const ChunkerParameters& parameters = DefaultChunkerParameters) {
    indexed_[path] = parameters;
  }
  // The file's entry names a packed object of its bytes (chunked when the file has a chunk index,
  // else the whole file one frame), published with its packed index under their digests.
  void Pack(const std::string& path) { packed_.insert(path); }
  // The packed object and packed index the file's entry names (Pack), as published.
  std::string PackedObjectBytes(const std::string& path) const;
  std::string PackedIndexBytes(const std::string& path) const;
  // The file's entry names these bytes as its chunk index instead, whatever they hold.
  void SetChunkIndexBytes(const std::string& path, std::string bytes) { indexBytes_[path] = std::move(bytes); }
  // The bytes the file's entry names as its index (IndexChunks or SetChunkIndexBytes).
  std::string ChunkIndexBytes(const std::string& path) const;
  const std::string& Bytes(const std::string& path) const { return files_.at(path); }
  const std::map<std::string, std::string>& files() const { return files_; }
  // The size of every release file together, the launcher build left out: what an install downloads.
  uint64_t TotalBytes() const;

  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& version() const { return version_; }
  // Files are served under "Client/" unless switched off.
  void UseClientDirectory(bool use) { clientDirectory_ = use; }
  void SetLauncher(LauncherBuild launcher) { launcher_ = std::move(launcher); }
  // The list's "serial"; none leaves the key out (the default).
  void SetSerial(std::optional<uint64_t> serial) { serial_ = serial; }

  // The release list as the server publishes it.
  std::string ManifestText() const;

  // Puts the list, every file and the launcher build (when set) on the server.
  void Publish(ReleaseServer& server) const;
  // Writes the same into the folder that a web server serves as the release base URL (for
  // example document-root/vexa), the list last.
  void PublishTo(const std::filesystem::path& baseFolder) const;
  // The request path of a release file on the server.
  std::string ServerPath(const std::string& path) const;

  // True when every release file is in folder with the release's bytes.
  ::testing::AssertionResult InstalledIn(const std::filesystem::path& folder) const;

 private:
  std::string version_;
  std::map<std::string, std::string> files_;
  bool clientDirectory_ = true;
  std::optional<LauncherBuild> launcher_;
  std::optional<uint64_t> serial_;
  std::map<std::string, ChunkerParameters> indexed_;
  std::map<std::string, std::string> indexBytes_;
  std::set<std::string> packed_;
};

}  // namespace vexa::test
