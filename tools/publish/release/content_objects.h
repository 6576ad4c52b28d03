// The objects of a release with content names: every file the release list names, and the
// launcher build, also under objects/<sha256> below the release base, where a name always has the
// same bytes. Server-only files get theirs too: the rule is every listed file, with no exception.
// Also how the build writes any object of its own under its content name (indexes, packed objects).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunk_index.h"
#include "tools/publish/layer.h"

namespace vexa::publish {

struct PublishedFile {
  std::filesystem::path file;  // its copy (or link) in the release folder
  std::string sha256;
};

// Gives a file a second name; false when the file system cannot (TryHardLink).
using LinkCall = std::function<bool(const std::filesystem::path& existing, const std::filesystem::path& link)>;

// Makes releaseFolder/objects/<sha256> for every file: a hard link to the file, or a copy of it
// where links cannot be made. Files with the same digest share the first one's object. Returns
// the number of objects made.
uint64_t PlaceObjects(const std::filesystem::path& releaseFolder, const std::vector<PublishedFile>& files,
                      const LinkCall& link);
uint64_t PlaceObjects(const std::filesystem::path& releaseFolder, const std::vector<PublishedFile>& files);

// A name in the object folder that no other writer (thread or process) uses at the same time, for
// an object while it is written. The folder is made with the first object, so that a release
// without objects has none.
std::filesystem::path PartialObject(const std::filesystem::path& objectFolder);

// Gives a finished object its content name; an object of that name has the same bytes already,
// and the partial one is then removed.
void NameObject(const std::filesystem::path& partial, const std::filesystem::path& object);

// A small object written once under the digest of its bytes: objectFolder/<sha256>, unless it is
// there already. Safe beside other threads placing the same bytes.
ChunkIndexName PlaceSmallObject(const std::filesystem::path& objectFolder, std::string_view bytes);

// Writes the index as releaseFolder/objects/<sha256 of its bytes> (once: the same bytes have the
// same name) and returns the name the file's entry gives it; none for an index larger than a
// launcher fetches (MaxChunkIndexBytes), which the file then goes without.
std::optional<ChunkIndexName> PlaceChunkIndex(const std::filesystem::path& releaseFolder, const ChunkIndex& index);

}  // namespace vexa::publish
