#include "ui/settings.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/folder_checks.h"
#include "engine/core/state_files.h"
#include "engine/core/text.h"
#include "ui/install_state.h"
#include "ui/json_file.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Network and device paths begin with two separators.
bool IsNetworkForm(std::wstring_view text) { return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]); }

// A stored folder is used when it is absolute (drive letter, colon and separator; or two leading
// separators) or has no root at all. Drive-relative text ("D:games") and text with a single
// leading separator are refused.
bool IsUsableStoredFolder(std::wstring_view text) {
  if (text.empty()) return false;
  if (IsNetworkForm(text)) return true;
  if (text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == L':' && IsSeparator(text[2])) return true;
  const bool leadingSeparator = IsSeparator(text[0]);
  const bool drivePrefix = text.size() >= 2 && text[1] == L':';
  return !leadingSeparator && !drivePrefix;
}

// The lexically normal form of the text resolved against the launcher folder. The standard
// library here knows no network root names, so their two leading separators are kept by hand.
fs::path NormalFolder(const fs::path& launcherFolder, std::wstring_view text) {
  if (IsNetworkForm(text)) return L"\\\\" + fs::path(text.substr(2)).lexically_normal().wstring();
  return (launcherFolder / text).lexically_normal();
}

std::optional<fs::path> StoredFolder(const nlohmann::json& document, const fs::path& launcherFolder) {
  const auto found = document.find("installPath");
  if (found == document.end() || !found->is_string()) return std::nullopt;
  const std::wstring text = ToWide(found->get_ref<const std::string&>());
  if (!IsUsableStoredFolder(text)) return std::nullopt;
  return NormalFolder(launcherFolder, text);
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
  const nlohmann::json document = ReadJsonObjectFile(launcherFolder / SettingsFileName);
  LauncherSettings settings;
  const auto singlePlayer = document.find("singlePlayer");
  settings.singlePlayer = singlePlayer != document.end() && *singlePlayer == true;
  const std::optional<fs::path> stored = StoredFolder(document, launcherFolder);
  settings.installPath = stored ? *stored : DefaultFolder(launcherFolder);
  return settings;
}

void SaveSettings(const LauncherSettings& settings, const fs::path& launcherFolder) {
  const fs::path fullPath = ResolveGameFolder(settings.installPath.wstring());
  const std::string folderText = ToUtf8(FolderToStore(fullPath, launcherFolder).wstring());

  const fs::path file = launcherFolder / SettingsFileName;
  nlohmann::json document = ReadJsonObjectFile(file);
  document["installPath"] = folderText;
  document.erase("localMaster");
  document.erase("downloadUrl");
  document["singlePlayer"] = settings.singlePlayer;
  WriteFileAtomically(file, document.dump(2, ' ', /*ensure_ascii=*/false) + "\n");
}

}  // namespace vexa
