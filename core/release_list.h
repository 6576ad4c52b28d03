// The release list: format checks and the validated, in-memory Release.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/chunk_index.h"
#include "core/packed_index.h"
#include "core/release_refusal.h"

namespace vexa {

struct Entry {
  std::string path;    // as written in the release list (UTF-8, case kept)
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex characters
  // The file's chunk index, when the release list names one in a form this launcher reads
  // ("chunks"; see core/chunk_index.h). A launcher that does not read the key ignores it.
  std::optional<ChunkIndexName> chunks;
  // The file's packed object, when the list names one in a form this launcher reads ("packed"; see
  // core/packed_index.h). A launcher that does not read the key ignores it.
  std::optional<PackedName> packed;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The release list's key that says every file is also published under its digest.
inline constexpr char ContentNamesKey[] = "contentNames";

// Whether the list says "contentNames": true; any other value, or none, counts as false (a
// launcher that does not know the key ignores it the same way).
bool ReadContentNames(const nlohmann::json& document);

// The folder below the release base URL that holds the game files of a release whose list says
// "gameDirectory": "Client".
inline constexpr char ClientDirectoryName[] = "Client";

struct Release {
  std::wstring version;
  std::map<std::string, Entry> entries;  // key: ToLowerAscii(path), ascending byte order
  uint64_t totalBytes = 0;
  bool usesClientDirectory = false;
  // Every file of the release (the launcher build included) is also published under its digest,
  // at ObjectPath(sha256), where its bytes never change: the list says "contentNames": true.
  bool contentNames = false;
};

// The limits of a release list.
inline constexpr size_t MaxVersionLength = 60;
inline constexpr size_t MaxFileEntries = 10000;
inline constexpr uint64_t MaxReleaseFileBytes = uint64_t{1} << 40;

// A size as release lists store it: a JSON number stored as an unsigned integer. None for a
// negative, fractional or exponent form, which is never converted (a large float does not fit
// an integer); a value that is not a number raises the JSON library's type error.
std::optional<uint64_t> ReadSize(const nlohmann::json& size);

// Strict JSON parse (no comments, invalid UTF-8 rejected). Errors are the JSON library's own.
nlohmann::json ParseReleaseText(std::string_view text);

// Every rule of the release list in checking order, each refusal recorded and the checks going
// on past it. Missing keys and values of the wrong JSON type raise the JSON library's own error
// when nothing was refused before them (exactly as ValidateRelease raises it); after a refusal
// such an error ends the checks and is kept in malformed instead. Checks that nothing can be
// judged by are left out: the file rules when "files" is not a list, a required file whose only
// entry is refused.
struct ReleaseCheck {
  Release release;                       // the entries that pass their own rules
  std::vector<ReleaseRefusal> refusals;  // in checking order
  std::exception_ptr malformed;
};
ReleaseCheck CheckRelease(const nlohmann::json& document);

// Adds a refusal for "schema" unless it is 2, then one for "product" unless it is "vexa".
void CheckReleaseProduct(const nlohmann::json& document, std::vector<ReleaseRefusal>& refusals);

// Raises "This release list is not for Starfold Ascend." unless schema == 2 and product == "vexa".
void CheckReleaseProduct(const nlohmann::json& document);

// CheckRelease that raises the message of the first refusal (or the JSON library's error).
Release ValidateRelease(const nlohmann::json& document);

// ValidateRelease of a document whose product CheckReleaseProduct has already accepted: every
// other rule, in the same order.
Release ValidateReleaseOfProduct(const nlohmann::json& document);

// The refusal of the release's "serial": anything but a number stored as an unsigned integer.
std::optional<ReleaseRefusal> CheckReleaseSerial(const nlohmann::json& document);

// The release's "serial": an unsigned integer that the publisher raises with every release, 0 when
// absent. Raises "The release serial is invalid." when CheckReleaseSerial refuses it. Only a
// launcher with release keys reads it (no rollback).
uint64_t ReadReleaseSerial(const nlohmann::json& document);

// The value of "files" serialised compactly with UTF-8 output (the staged-release digest input).
std::string FileListText(const nlohmann::json& document);

}  // namespace vexa
