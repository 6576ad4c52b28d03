// Rules for every folder and file path the launcher touches.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vexa {

struct Release;

// Canonical absolute drive-letter folder without trailing separator.
std::filesystem::path ResolveGameFolder(std::wstring_view text);

// Refuses a path that passes through a junction or symbolic link.
void EnsureNoReparsePoints(const std::filesystem::path& path);

// EnsureNoReparsePoints for the many paths of one compare phase, which creates nothing: a folder
// found to be a plain folder, or found missing, is remembered, and a path below it is checked
// from there on (below a missing one, not at all). The same refusals; safe on several threads.
class LinkCheckedFolders {
 public:
  void Ensure(const std::filesystem::path& path) {
    if (EnsureParent(path)) EnsureLast(path);
  }
  // Every component but the last; true when they are all plain folders, so that the last one may
  // be something (false: nothing can be there).
  bool EnsureParent(const std::filesystem::path& path);
  // The last component alone.
  static void EnsureLast(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::set<std::wstring, std::less<>> plain_;
  std::set<std::wstring, std::less<>> missing_;
};

// name: release path in UTF-8 with forward slashes.
bool HasRegularFile(const std::filesystem::path& folder, std::string_view name);
bool HasRequiredGameFiles(const std::filesystem::path& folder);

// Canonical path of the running executable.
std::filesystem::path LocateLauncher();

// Whether a non-empty folder without an installation may receive the release.
void CheckNewInstallFolder(const std::filesystem::path& folder, const Release& release);

}  // namespace vexa
