// One release file that differs from the installation and is prepared in the staging folder.
#pragma once

#include <filesystem>

#include "engine/core/release_list.h"
#include "engine/transfer/layer.h"

namespace vexa {

struct FileUpdate {
  const Entry* entry = nullptr;          // the release's entry; the Release outlives the list
  std::filesystem::path localPath;       // installation folder / entry path
  std::filesystem::path stagedPath;      // staging folder / entry path
};

}  // namespace vexa
