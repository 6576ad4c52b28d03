/*
 * Walks a game folder once and returns its regular files in path order, or refuses the folder as a
 * whole. Offending entries are gathered until the walk ends, so that one message covers them all.
 */
#include "tools/publish/release/game_folder.h"

#include <algorithm>

#include "core/errors.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/release/refusal_text.h"

namespace vexa::publish {

std::vector<GameFile> ListGameFolder(const std::filesystem::path& root) {
  std::vector<GameFile> files;
  std::vector<std::string> links;
  std::vector<std::string> others;
  for (auto walk = std::filesystem::recursive_directory_iterator(root); walk != std::filesystem::recursive_directory_iterator();
       ++walk) {
    const std::filesystem::path& path = walk->path();
    const std::optional<FileStatus> status = LinkStatus(path);
    if (!status) continue;  // removed while the folder was walked: the list is what is there now
    // Computed from the text of the paths alone, so no link is resolved: root "build" and
    // "build/bin/a" give "bin/a".
    std::string relative = path.lexically_relative(root).generic_string();
    switch (status->kind) {
      case FileKind::Regular:
        files.push_back(GameFile{std::move(relative), status->identity});
        break;
      // The iterator descends by itself, so a folder with no files in it leaves no trace in the
      // list.
      case FileKind::Directory:
        break;
      case FileKind::SymbolicLink:
        links.push_back(std::move(relative));
        break;
      case FileKind::Other:
        others.push_back(std::move(relative));
        break;
    }
  }
  if (!links.empty() || !others.empty()) {
    std::string text;
    // The walk's order is unspecified; sorting the plain names before they are quoted makes the
    // message the same on each run.
    std::sort(links.begin(), links.end());
    std::sort(others.begin(), others.end());
    for (std::string& link : links) link = Quoted(link);
    for (std::string& other : others) other = Quoted(other);
    if (!links.empty()) {
      text = RefusalText("Symbolic links cannot be published; put the files they point to in their place:", links);
    }
    if (!others.empty()) {
      if (!text.empty()) text += '\n';
      text += RefusalText("Only regular files and folders can be published:", others);
    }
    ThrowError(text);
  }
  // Whole paths are compared byte by byte, not folder by folder: "bin-x" comes before "bin/x",
  // because "-" is 0x2D and "/" is 0x2F.
  std::sort(files.begin(), files.end(), [](const GameFile& a, const GameFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace vexa::publish
