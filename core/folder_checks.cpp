// Canonical installation folders, the link refusal, and the tests for files in a folder.
// Nothing here writes to the disk.
#include "core/folder_checks.h"

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_system.h"
#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr size_t ExecutablePathCapacity = 32768;

// A drive letter and colon as root name, a root separator and at least one component below.
bool IsFolderOnDrive(const std::filesystem::path& folder) {
  const std::wstring rootName = folder.root_name().native();
  return rootName.size() == 2 && IsAsciiLetter(rootName[0]) && rootName[1] == L':' &&
         folder.has_root_directory() && folder.has_relative_path();
}

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One component's verdict, as EnsureNoReparsePoints gives it: whether it is a plain folder.
enum class LinkComponent { Folder, Missing, Other };

LinkComponent CheckComponent(const std::filesystem::path& prefix) {
  const PathAttributes attributes = ReadPathAttributes(prefix);
  if (attributes.error != 0) {
    if (attributes.error == 2 || attributes.error == 3) return LinkComponent::Missing;
    ThrowWindowsErrorCode("Unable to access the game or launcher folder", attributes.error);
  }
  if (attributes.value & FileAttributeReparsePoint) {
    ThrowError("Choose an installation folder without junctions or symbolic links.");
  }
  return (attributes.value & FileAttributeDirectory) != 0 ? LinkComponent::Folder : LinkComponent::Other;
}

}  // namespace

std::filesystem::path ResolveGameFolder(std::wstring_view text) {
  if (text.empty()) ThrowError("Choose an installation folder.");
  std::filesystem::path folder = FullPathName(text).lexically_normal();
  // "D:\Games\SA\" ends in an empty file name; its parent is the folder itself.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  if (!IsFolderOnDrive(folder)) ThrowError("Choose a game folder on a local drive.");
  EnsureNoReparsePoints(folder);
  return folder;
}

void EnsureNoReparsePoints(const std::filesystem::path& path) {
  // The drive itself is never examined; every component below it is, the last one included.
  std::filesystem::path prefix = path.root_path();
  for (const std::filesystem::path& component : path.relative_path()) {
    if (component.empty()) continue;
    prefix /= component;
    // Nothing can exist below a missing component or a file, so nothing below it can be a link
    // either. (Reading below a file fails with error 3 on Windows but with 5 under Wine.)
    if (CheckComponent(prefix) != LinkComponent::Folder) return;
  }
}

bool LinkCheckedFolders::EnsureParent(const std::filesystem::path& path) {
  // The ends of the components below the drive, the last one left out, as offsets into the text.
  const std::wstring& text = path.native();
  std::vector<size_t> ends;
  // A drive's root ("C:\\") as the canonical folder starts, or whatever the path's root is.
  const bool driveRoot = text.size() >= 3 && text[1] == L':' && IsPathSeparator(text[2]);
  for (size_t i = driveRoot ? 3 : path.root_path().native().size(); i < text.size(); ++i) {
    if (IsPathSeparator(text[i]) && i > 0 && !IsPathSeparator(text[i - 1])) ends.push_back(i);
  }
  const auto prefix = [&](size_t k) { return std::wstring_view(text).substr(0, ends[k]); };
  size_t start = 0;
  {
    const std::lock_guard lock(mutex_);
    for (size_t k = ends.size(); k-- > 0;) {
      if (missing_.contains(prefix(k))) return false;
      if (plain_.contains(prefix(k))) {
        start = k + 1;
        break;
      }
    }
  }
  for (size_t k = start; k < ends.size(); ++k) {
    const std::wstring folder(prefix(k));
    const LinkComponent component = CheckComponent(folder);
    const std::lock_guard lock(mutex_);
    if (component == LinkComponent::Missing) missing_.insert(folder);
    if (component != LinkComponent::Folder) return false;
    plain_.insert(folder);
  }
  return true;
}

void LinkCheckedFolders::EnsureLast(const std::filesystem::path& path) { CheckComponent(path); }

bool HasRegularFile(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path path = folder / ToWide(name);
  EnsureNoReparsePoints(path);
  return QueryFileKind(path) == FileKind::Regular;
}

bool HasRequiredGameFiles(const std::filesystem::path& folder) {
  for (std::string_view required : RequiredGameFiles) {
    if (!HasRegularFile(folder, required)) return false;
  }
  return true;
}

std::filesystem::path LocateLauncher() {
  WinError error = 0;
  const std::wstring executable = ModuleFileName(ExecutablePathCapacity, error);
  if (executable.empty() || executable.size() >= ExecutablePathCapacity) {
    ThrowWindowsErrorCode("Unable to locate the launcher", error);
  }
  return ResolveGameFolder(executable);
}

void CheckNewInstallFolder(const std::filesystem::path& folder, const Release& release) {
  const std::filesystem::path launcherFolder = LocateLauncher().parent_path();
  if (!EqualIgnoringCase(folder.native(), launcherFolder.native())) {
    ThrowError("Choose an empty folder or an existing Starfold Ascend installation.");
  }
  for (const auto& [key, entry] : release.entries) {
    const std::filesystem::path target = folder / ToWide(entry.path);
    EnsureNoReparsePoints(target);
    // Every folder between the installation folder and the file must be absent or a folder.
    // Checked from the top down: below a missing folder nothing exists, and below a file the
    // platforms disagree on the error (3 on Windows, 5 under Wine).
    std::vector<std::filesystem::path> parents;
    for (std::filesystem::path parent = target.parent_path(); parent != folder && parent.has_relative_path();
         parent = parent.parent_path()) {
      parents.push_back(parent);
    }
    for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent) {
      const FileKind kind = QueryFileKind(*parent);
      if (kind == FileKind::None) break;
      if (kind != FileKind::Directory) {
        ThrowError("A file blocks the installation of " + entry.path + ". Choose another game folder.");
      }
    }
    if (QueryFileKind(target) != FileKind::None) {
      ThrowError("A file or folder already uses " + entry.path + ". Choose another game folder.");
    }
  }
}

}  // namespace vexa
