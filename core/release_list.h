// The release list: format checks and the validated, in-memory Release.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vexa {

struct Entry {
  std::string path;    // as written in the release list (UTF-8, case kept)
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex characters
};

// The folder below the release base URL that holds the game files of a release whose list says
// "gameDirectory": "Client".
inline constexpr char ClientDirectoryName[] = "Client";

struct Release {
  std::wstring version;
  std::map<std::string, Entry> entries;  // key: ToLowerAscii(path), ascending byte order
  uint64_t totalBytes = 0;
  bool usesClientDirectory = false;
};

// A size as release lists store it: a JSON number stored as an unsigned integer. None for a
// negative, fractional or exponent form, which is never converted (a large float does not fit
// an integer); a value that is not a number raises the JSON library's type error.
std::optional<uint64_t> ReadSize(const nlohmann::json& size);

// Strict JSON parse (no comments, invalid UTF-8 rejected). Errors are the JSON library's own.
nlohmann::json ParseReleaseText(std::string_view text);

// The messages with which the rules below refuse a release list.
namespace release_message {
inline constexpr char NotForProduct[] = "This release list is not for Starfold Ascend.";
inline constexpr char BadVersion[] = "The release version is invalid.";
inline constexpr char BadFileList[] = "The release file list is invalid.";
inline constexpr char BadDirectory[] = "The release must use the Client download directory.";
inline constexpr char BadEntry[] = "The release contains an invalid file entry.";
inline constexpr char DuplicateNames[] = "The release contains duplicate file names.";
inline constexpr char ConflictingPaths[] = "The release contains conflicting paths.";
inline constexpr char MissingRequiredFiles[] = "The release is missing required game files.";
inline constexpr char BadSerial[] = "The release serial is invalid.";
}  // namespace release_message

// Raises "This release list is not for Starfold Ascend." unless schema == 2 and product == "vexa".
void CheckReleaseProduct(const nlohmann::json& document);

// Every rule of the release list, in checking order; the first failure raises.
Release ValidateRelease(const nlohmann::json& document);

// The release's "serial": an unsigned integer that the publisher raises with every release, 0 when
// absent. Raises "The release serial is invalid." when it is anything but a number stored as an
// unsigned integer. Only a launcher with release keys reads it (no rollback).
uint64_t ReadReleaseSerial(const nlohmann::json& document);

// The value of "files" serialised compactly with UTF-8 output (the staged-release digest input).
std::string FileListText(const nlohmann::json& document);

}  // namespace vexa
