#include "tools/publish/release/content_objects.h"

#include <set>

#include "core/chunk_index.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {

uint64_t PlaceObjects(const std::filesystem::path& releaseFolder, const std::vector<PublishedFile>& files,
                      const LinkCall& link) {
  std::filesystem::create_directories(releaseFolder / ObjectFolder);
  std::set<std::string> made;
  for (const PublishedFile& published : files) {
    if (!made.insert(published.sha256).second) continue;
    const std::filesystem::path object = releaseFolder / ObjectPath(published.sha256);
    // The file system copies inside the kernel where it can; the game file is not read again.
    if (!link(published.file, object)) std::filesystem::copy_file(published.file, object);
  }
  return made.size();
}

uint64_t PlaceObjects(const std::filesystem::path& releaseFolder, const std::vector<PublishedFile>& files) {
  return PlaceObjects(releaseFolder, files, TryHardLink);
}

namespace {

// A small object written once under the digest of its bytes.
std::optional<ChunkIndexName> PlaceIndexObject(const std::filesystem::path& releaseFolder, const std::string& bytes,
                                               uint64_t limit) {
  if (bytes.size() > limit) return std::nullopt;
  ChunkIndexName name{Sha256Text(bytes), bytes.size()};
  const std::filesystem::path object = releaseFolder / ObjectPath(name.sha256);
  if (!std::filesystem::exists(object)) {
    std::filesystem::create_directories(object.parent_path());
    WriteFileReplacing(object, bytes, 0644);
  }
  return name;
}

}  // namespace

std::optional<ChunkIndexName> PlaceChunkIndex(const std::filesystem::path& releaseFolder, const ChunkIndex& index) {
  return PlaceIndexObject(releaseFolder, FormatChunkIndex(index), MaxChunkIndexBytes);
}

std::optional<ChunkIndexName> PlacePackedIndex(const std::filesystem::path& releaseFolder, const PackedIndex& index) {
  return PlaceIndexObject(releaseFolder, FormatPackedIndex(index), MaxPackedIndexBytes);
}

}  // namespace vexa::publish
