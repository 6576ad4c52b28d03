// The objects of a release with content names: every file the release list names, and the
// launcher build, also under objects/<sha256> below the release base, where a name always has the
// same bytes. Server-only files get theirs too: the rule is every listed file, with no exception.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "core/packed_index.h"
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

// Writes the index as releaseFolder/objects/<sha256 of its bytes> (once: the same bytes have the
// same name) and returns the name the file's entry gives it; none for an index larger than a
// launcher fetches (MaxChunkIndexBytes), which the file then goes without.
std::optional<ChunkIndexName> PlaceChunkIndex(const std::filesystem::path& releaseFolder, const ChunkIndex& index);

// The same for a packed index (none above MaxPackedIndexBytes).
std::optional<ChunkIndexName> PlacePackedIndex(const std::filesystem::path& releaseFolder, const PackedIndex& index);

}  // namespace vexa::publish
