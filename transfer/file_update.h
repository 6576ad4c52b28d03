// One release file that differs from the installation and is prepared in the staging folder.
#pragma once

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
};

}  // namespace vexa
