// The files of a game build, as a release will list them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/common/posix_file.h"

namespace vexa::publish {

struct GameFile {
  std::string path;  // relative to the game folder, "/"-separated, bytes as the file system names them
  FileIdentity identity;  // as the walk found it
};

// Every regular file below root, in ascending byte order of path. Folders are walked, never
// followed through a link. Raises, naming every offender, when the folder holds symbolic links or
// anything that is neither a regular file nor a folder.
std::vector<GameFile> ListGameFolder(const std::filesystem::path& root);

}  // namespace vexa::publish
