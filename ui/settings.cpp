#include "ui/settings.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/folder_checks.h"
#include "core/state_files.h"
#include "core/text.h"
#include "ui/install_state.h"
#include "ui/json_file.h"
#include "ui/settings_text.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// The lexically normal form of the text resolved against the launcher folder. The standard
// library here knows no network root names, so their two leading separators are kept by hand.
fs::path NormalFolder(const fs::path& launcherFolder, std::wstring_view text) {
  if (IsNetworkForm(text)) return L"\\\\" + fs::path(text.substr(2)).lexically_normal().wstring();
  return (launcherFolder / text).lexically_normal();
}

fs::path DefaultFolder(const fs::path& launcherFolder) {
  if (IsInstallationReady(launcherFolder)) return launcherFolder;
  const fs::path alternative = launcherFolder / AlternativeFolderName;
  if (IsInstallationReady(alternative)) return alternative;
  return launcherFolder / DefaultFolderName;
}

// "." for the launcher folder, "StarfoldAscend" for a folder below it, the full path otherwise.
fs::path FolderToStore(const fs::path& fullPath, const fs::path& launcherFolder) {
  const fs::path relative = fullPath.lexically_relative(launcherFolder);
  if (!relative.empty() && *relative.begin() != L"..") return relative;
  return fullPath;
}

}  // namespace

LauncherSettings LoadSettings(const fs::path& launcherFolder) {
  const StoredSettings stored = ReadStoredSettings(ReadJsonObjectFile(launcherFolder / SettingsFileName));
  LauncherSettings settings;
  settings.singlePlayer = stored.singlePlayer;
  settings.installPath =
      stored.installPath ? NormalFolder(launcherFolder, *stored.installPath) : DefaultFolder(launcherFolder);
  return settings;
}

void SaveSettings(const LauncherSettings& settings, const fs::path& launcherFolder) {
  const fs::path fullPath = ResolveGameFolder(settings.installPath.wstring());
  const std::string folderText = ToUtf8(FolderToStore(fullPath, launcherFolder).wstring());

  const fs::path file = launcherFolder / SettingsFileName;
  WriteFileAtomically(file, SettingsText(ReadJsonObjectFile(file), folderText, settings.singlePlayer));
}

}  // namespace vexa
