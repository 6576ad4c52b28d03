// Turns a parsed release list into a Release, checking every rule in a fixed order.
//
// Missing keys and values of the wrong JSON type surface as the JSON library's own exceptions
// (at(), get_ref<>()); every rule checked here raises its own engine message.
#include "core/release_list.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/errors.h"
#include "core/path_rules.h"
#include "core/text.h"

namespace vexa {
namespace {

using Json = nlohmann::json;

constexpr size_t MaxVersionLength = 60;
constexpr size_t MaxFileEntries = 10000;
constexpr uint64_t MaxFileSize = uint64_t{1} << 40;

bool IsVersionCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool IsValidVersion(std::string_view version) {
  if (version.empty() || version.size() > MaxVersionLength) return false;
  for (char c : version) {
    if (!IsVersionCharacter(c)) return false;
  }
  return true;
}

// A file may not stand where another file needs a folder: no key may be followed by "/" at the
// start of another key. Such keys sort directly at or after key + "/", so one lookup per key
// finds them.
bool HasConflictingPaths(const std::map<std::string, Entry>& entries) {
  std::string folder;
  for (const auto& [key, entry] : entries) {
    folder.assign(key).push_back('/');
    const auto next = entries.lower_bound(folder);
    if (next != entries.end() && next->first.starts_with(folder)) return true;
  }
  return false;
}

}  // namespace

// The value must be a JSON number (true/false would otherwise convert silently to 1/0), and only
// a number stored as an unsigned integer is read as one.
std::optional<uint64_t> ReadSize(const Json& size) {
  if (!size.is_number()) {
    throw Json::type_error::create(302, std::string("type must be number, but is ") + size.type_name(), &size);
  }
  if (!size.is_number_unsigned()) return std::nullopt;
  return size.get<uint64_t>();
}

Json ParseReleaseText(std::string_view text) {
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                     /*ignore_comments=*/false);
}

void CheckReleaseProduct(const Json& document) {
  const Json& schema = document.at("schema");
  const Json& product = document.at("product");
  if (!(schema == 2) || !(product == "vexa")) ThrowError(release_message::NotForProduct);
}

Release ValidateRelease(const Json& document) {
  CheckReleaseProduct(document);

  const std::string& version = document.at("version").get_ref<const std::string&>();
  if (!IsValidVersion(version)) ThrowError(release_message::BadVersion);

  const Json& files = document.at("files");
  if (!files.is_array() || files.empty() || files.size() > MaxFileEntries) {
    ThrowError(release_message::BadFileList);
  }

  Release release;
  release.version = ToWide(version);

  if (const auto directory = document.find("gameDirectory"); directory != document.end()) {
    if (!(*directory == "Client")) ThrowError(release_message::BadDirectory);
    release.usesClientDirectory = true;
  }

  for (const Json& file : files) {
    const std::string& path = file.at("path").get_ref<const std::string&>();
    const std::optional<uint64_t> size = ReadSize(file.at("size"));
    const std::string& sha256 = file.at("sha256").get_ref<const std::string&>();

    if (!IsAllowedReleasePath(path) || !size || *size > MaxFileSize || !IsDigestText(sha256)) {
      ThrowError(release_message::BadEntry);
    }
    std::string key = ToLowerAscii(path);
    if (IsServerOnlyFile(key)) continue;

    release.totalBytes += *size;
    if (!release.entries.try_emplace(std::move(key), Entry{path, *size, sha256}).second) {
      ThrowError(release_message::DuplicateNames);
    }
  }

  if (HasConflictingPaths(release.entries)) ThrowError(release_message::ConflictingPaths);
  if (!ListsRequiredGameFiles(release)) ThrowError(release_message::MissingRequiredFiles);
  return release;
}

uint64_t ReadReleaseSerial(const Json& document) {
  const auto serial = document.find("serial");
  if (serial == document.end()) return 0;
  if (!serial->is_number_unsigned()) ThrowError(release_message::BadSerial);
  return serial->get<uint64_t>();
}

std::string FileListText(const Json& document) {
  return document.at("files").dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

}  // namespace vexa
