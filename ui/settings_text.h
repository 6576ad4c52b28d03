// The settings file's bytes: the JSON object they hold and the two choices stored in it.
// Platform-free; the file itself is read by ReadJsonObjectFile and the stored folder is resolved
// against the launcher folder by LoadSettings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/layer.h"

namespace vexa {

// Files larger than this are treated as empty.
inline constexpr uintmax_t JsonObjectFileLimit = 131072;

// The object the bytes hold, or an empty object when they are longer than the limit, not valid
// JSON (comments included) or valid JSON of another type. Never raises.
nlohmann::json ParseJsonObjectText(std::string_view bytes);

// Network and device paths begin with two separators ("\\" or "/").
bool IsNetworkForm(std::wstring_view text);

struct StoredSettings {
  // "installPath" when it is a string whose text is usable: absolute (a drive letter, a colon
  // and a separator; or two leading separators) or without any root. None otherwise.
  std::optional<std::wstring> installPath;
  // "singlePlayer" is exactly the JSON literal true.
  bool singlePlayer = false;
};

StoredSettings ReadStoredSettings(const nlohmann::json& document);

// ReadStoredSettings of ParseJsonObjectText: what the launcher takes from a settings file.
StoredSettings ParseSettingsText(std::string_view bytes);

// The bytes SaveSettings writes: the file's document with the folder text and the play mode set,
// its foreign keys kept and "localMaster" and "downloadUrl" dropped, indented by two spaces, the
// text not escaped to ASCII, and a final line break.
std::string SettingsText(nlohmann::json document, std::string_view folderText, bool singlePlayer);

}  // namespace vexa
