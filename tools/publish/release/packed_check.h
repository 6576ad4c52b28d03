// A file's packed object checked as a launcher that reads it would take it: the packed index
// against its name and the file, the object against its name, and every frame decoded to the
// file's bytes. verify reports the problems; diff reads the packed indexes for its prediction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/packed_index.h"
#include "tools/publish/layer.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {

// The packed index a chunked packed object's name gives, read from the source and checked as a
// launcher takes it: its size and SHA-256, its form, the file's size and the object's size. None,
// with the problem, otherwise.
std::optional<PackedIndex> ReadPackedIndex(const ReleaseSource& source, const PackedName& name, uint64_t fileSize,
                                           std::string& problem);

// The packed object itself: its size and SHA-256 as named, and every frame decoded to the file.
// For a chunked object the index (ReadPackedIndex) must hold fileChunks, the file's own chunks cut
// with the index's parameters, and each frame must decode to its chunk's SHA-256; a whole-file
// object must decode to the file's SHA-256. The problem's text, empty when there is none.
std::string CheckPackedObject(const ReleaseSource& source, const PackedName& name, const PackedIndex* index,
                              const std::vector<ChunkRecord>& fileChunks, uint64_t fileSize,
                              const std::string& fileSha256);

}  // namespace vexa::publish
