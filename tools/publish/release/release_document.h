// The release list a build writes: "manifest.json" with the schema, the product, the version,
// the serial, the optional "Client" game directory, the optional "contentNames": true, the
// launcher section and the files, each with its chunk index and packed object where it has them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chunk_index.h"
#include "core/packed_index.h"
#include "tools/publish/layer.h"

namespace vexa::publish {

struct ListedFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;
  std::optional<ChunkIndexName> chunks;  // its chunk index, under objects/<sha256>
  std::optional<PackedName> packed;      // its packed object (and packed index), under objects/<sha256>
};

struct ReleaseListContent {
  std::string version;
  uint64_t serial = 0;
  bool usesClientDirectory = false;
  bool contentNames = false;  // every file is also under objects/<sha256>
  std::string launcherVersion;
  uint64_t launcherSize = 0;
  std::string launcherSha256;
  std::vector<ListedFile> files;  // any order: both forms list them by lower-cased path
};

// The document as a launcher parses it (for checking before anything is written).
nlohmann::json ReleaseListDocument(const ReleaseListContent& content);

// The text of "manifest.json": two-space indented, one file per line, ending in a line break.
std::string ReleaseListText(const ReleaseListContent& content);

}  // namespace vexa::publish
