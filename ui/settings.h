// The launcher's settings file beside the executable: installation folder and play mode.
#pragma once

#include <filesystem>

#include "ui/layer.h"

namespace vexa {

inline constexpr wchar_t SettingsFileName[] = L"VEXA-Launcher.json";
inline constexpr wchar_t DefaultFolderName[] = L"StarfoldAscend";
inline constexpr wchar_t AlternativeFolderName[] = L"Client";

struct LauncherSettings {
  std::filesystem::path installPath;  // absolute after loading
  bool singlePlayer = false;
};

// Reads launcherFolder / "VEXA-Launcher.json". Without a usable stored folder the default is
// the launcher folder, then its "Client" folder, when either holds a ready installation, else
// its "StarfoldAscend" folder.
LauncherSettings LoadSettings(const std::filesystem::path& launcherFolder);

// Checks the folder and replaces the file atomically. A folder inside the launcher folder is
// stored relative to it. Foreign keys are kept; "localMaster" and "downloadUrl" are dropped.
void SaveSettings(const LauncherSettings& settings, const std::filesystem::path& launcherFolder);

}  // namespace vexa
