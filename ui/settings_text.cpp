#include "ui/settings_text.h"

#include "core/text.h"

namespace vexa {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

}  // namespace

bool IsNetworkForm(std::wstring_view text) { return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]); }

nlohmann::json ParseJsonObjectText(std::string_view bytes) {
  if (bytes.size() > JsonObjectFileLimit) return nlohmann::json::object();
  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false,
                                                  /*ignore_comments=*/false);
  return document.is_object() ? document : nlohmann::json::object();
}

StoredSettings ReadStoredSettings(const nlohmann::json& document) {
  StoredSettings stored;
  const auto singlePlayer = document.find("singlePlayer");
  stored.singlePlayer = singlePlayer != document.end() && *singlePlayer == true;
  const auto installPath = document.find("installPath");
  if (installPath != document.end() && installPath->is_string()) {
    std::wstring text = ToWide(installPath->get_ref<const std::string&>());
    if (IsUsableStoredFolder(text)) stored.installPath = std::move(text);
  }
  return stored;
}

StoredSettings ParseSettingsText(std::string_view bytes) { return ReadStoredSettings(ParseJsonObjectText(bytes)); }

std::string SettingsText(nlohmann::json document, std::string_view folderText, bool singlePlayer) {
  document["installPath"] = folderText;
  document.erase("localMaster");
  document.erase("downloadUrl");
  document["singlePlayer"] = singlePlayer;
  return document.dump(2, ' ', /*ensure_ascii=*/false) + "\n";
}

}  // namespace vexa
