/*
 * Builds the name of an update folder, recognises such a folder by its parent and name, and
 * deletes one. All three steps use the header's constants, so a name built here from two decimal
 * numbers passes the check when the folder lies beside the launcher.
 */
#include "selfupdate/update_folder.h"

#include <system_error>

#include "core/file_system.h"

namespace vexa {

std::wstring UpdateFolderName(uint32_t processId, uint64_t millisecondsSinceStart) {
  return UpdateFolderPrefix + std::to_wstring(processId) + L"-" + std::to_wstring(millisecondsSinceStart);
}

bool IsLauncherUpdateFolder(const std::filesystem::path& launcher, const std::filesystem::path& folder) {
  if (!EqualIgnoringCase(launcher.parent_path().native(), folder.parent_path().native())) return false;
  const std::wstring name = folder.filename().native();
  const std::wstring_view prefix = UpdateFolderPrefix;
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (wchar_t c : name.substr(prefix.size())) {
    if (!((c >= L'0' && c <= L'9') || c == L'-')) return false;
  }
  return true;
}

void RemoveLauncherUpdateFolder(const std::filesystem::path& folder) noexcept {
  // Only the two known files: a folder that holds anything else stays, with that file.
  std::error_code ignored;
  std::filesystem::remove(folder / UpdateBuildName, ignored);
  std::filesystem::remove(folder / ReplacementName, ignored);
  // This remove deletes a folder only when it is empty, so it has to come after the two files.
  std::filesystem::remove(folder, ignored);
}

}  // namespace vexa
