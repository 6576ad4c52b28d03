#include "tools/publish/content_objects.h"

#include <set>

#include "core/chunk_index.h"
#include "tools/publish/posix_file.h"

namespace vexa::publish {

uint64_t PlaceObjects(const std::filesystem::path& releaseFolder, const std::vector<PublishedFile>& files,
                      const LinkCall& link) {
  std::filesystem::create_directories(releaseFolder / ObjectFolder);
  std::set<std::string> made;
  for (const PublishedFile& published : files) {
    // A repeated digest is skipped before any linking, because copy_file raises when its target
    // already exists.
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

}  // namespace vexa::publish
