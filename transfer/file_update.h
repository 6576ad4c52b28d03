// One release file that differs from the installation and is prepared in the staging folder.
#pragma once

#include <optional>
#include <string>

#include "core/release_list.h"
#include "transfer/layer.h"

namespace vexa {

// The paths are kept as plain text: a std::filesystem::path also keeps a list of its components,
// which costs about a kilobyte per path, and an update list may hold tens of thousands of files.
// Both convert to std::filesystem::path wherever one is needed.
struct FileUpdate {
  const Entry* entry = nullptr;  // the release's entry; the Release outlives the list
  std::wstring localPath;        // installation folder / entry path
  std::wstring stagedPath;       // staging folder / entry path
  // Set by a check that trusts what it recorded (VEXA_FAST_CHECK): the local file holds exactly
  // the bytes of the entry it was installed from, whose chunk index is kept in the state folder
  // under this name (core/chunk_map_store.h, verified when read), so its chunks are known without
  // reading it. None: nothing is known of the local file beyond what the compare phase saw.
  std::optional<ChunkIndexName> localChunkMap;
};

}  // namespace vexa
