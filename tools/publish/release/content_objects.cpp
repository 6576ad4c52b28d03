/*
 * Stores content under its SHA-256 in the object folder, so equal bytes are kept once. Listed
 * files are linked or copied straight to their object name, while a small generated object is
 * written under a partial name and then renamed, so its final name never shows half-written bytes.
 * Both names lie in the same folder, which keeps the rename within one file system.
 */
#include "tools/publish/release/content_objects.h"

#include <unistd.h>

#include <atomic>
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
    // A repeated digest is skipped, since copy_file raises when its target exists. Three files,
    // two of them with equal bytes, make 2 objects.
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

// Each caller takes its own number, and the process id separates processes: .packing-4211-0, then
// .packing-4211-1.
std::atomic<uint64_t> partialObjects{0};

}  // namespace

std::filesystem::path PartialObject(const std::filesystem::path& objectFolder) {
  std::filesystem::create_directories(objectFolder);
  return objectFolder / (".packing-" + std::to_string(getpid()) + "-" + std::to_string(partialObjects++));
}

void NameObject(const std::filesystem::path& partial, const std::filesystem::path& object) {
  std::error_code exists;
  // Two writers may both find no object here and both rename. The later rename replaces the
  // earlier object with the same bytes, so the result is whole either way.
  if (std::filesystem::exists(object, exists)) {
    std::filesystem::remove(partial);
  } else {
    std::filesystem::rename(partial, object);
  }
}

ChunkIndexName PlaceSmallObject(const std::filesystem::path& objectFolder, std::string_view bytes) {
  ChunkIndexName name{Sha256Text(bytes), bytes.size()};
  const std::filesystem::path object = objectFolder / name.sha256;
  if (std::filesystem::exists(object)) return name;
  const std::filesystem::path partial = PartialObject(objectFolder);
  UniqueFd file = CreateNewFile(partial, 0644);
  try {
    WriteAll(file, std::as_bytes(std::span(bytes.data(), bytes.size())), partial);
    CloseWritten(file, partial);
    NameObject(partial, object);
  } catch (...) {
    // The overload with an error code does not raise, so a failed removal cannot replace the
    // exception being rethrown.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
  return name;
}

std::optional<ChunkIndexName> PlaceChunkIndex(const std::filesystem::path& releaseFolder, const ChunkIndex& index) {
  const std::string bytes = FormatChunkIndex(index);
  if (bytes.size() > MaxChunkIndexBytes) return std::nullopt;
  return PlaceSmallObject(releaseFolder / ObjectFolder, bytes);
}

}  // namespace vexa::publish
