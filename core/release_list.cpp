// Turns a parsed release list into a Release, checking every rule in a fixed order.
//
// Missing keys and values of the wrong JSON type surface as the JSON library's own exceptions
// (at(), get_ref<>()); every rule checked here is recorded as a refusal, and ValidateRelease
// raises the message of the first.
#include "core/release_list.h"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/errors.h"
#include "core/path_rules.h"
#include "core/text.h"

namespace vexa {
namespace {

using Json = nlohmann::json;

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

// A value as compact JSON text; bytes that are not UTF-8 (only in documents built in memory)
// become U+FFFD rather than an error.
std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

ReleaseRefusal ValueRefusal(ReleaseRule rule, std::string key, const Json& value) {
  ReleaseRefusal refusal;
  refusal.rule = rule;
  refusal.key = std::move(key);
  refusal.value = JsonText(value);
  return refusal;
}

ReleaseRefusal PathRefusalOf(ReleaseRule rule, std::string path, std::string otherPath) {
  ReleaseRefusal refusal;
  refusal.rule = rule;
  refusal.path = std::move(path);
  refusal.otherPath = std::move(otherPath);
  return refusal;
}

// Each entry in array order: its own rules first, then (server-only files left out) the
// duplicate check against the entries before it. Keys of refused entries go to refusedKeys.
void CheckEntries(const Json& files, ReleaseCheck& check, std::set<std::string>& refusedKeys) {
  Release& release = check.release;
  for (const Json& file : files) {
    const std::string& path = file.at("path").get_ref<const std::string&>();
    const Json& sizeValue = file.at("size");
    const std::optional<uint64_t> size = ReadSize(sizeValue);
    const std::string& sha256 = file.at("sha256").get_ref<const std::string&>();

    std::string key = ToLowerAscii(path);
    EntryFaults faults{CheckReleasePath(path), !size, size && *size > MaxReleaseFileBytes, !IsDigestText(sha256)};
    if (faults != EntryFaults{}) {
      ReleaseRefusal refusal = PathRefusalOf(ReleaseRule::Entry, path, {});
      refusal.value = JsonText(sizeValue);
      refusal.entry = std::move(faults);
      check.refusals.push_back(std::move(refusal));
      refusedKeys.insert(std::move(key));
      continue;
    }
    if (IsServerOnlyFile(key)) continue;

    const auto [kept, added] = release.entries.try_emplace(
        std::move(key), Entry{path, *size, sha256, ReadChunkIndexName(file), ReadPackedName(file, *size)});
    if (!added) {
      check.refusals.push_back(PathRefusalOf(ReleaseRule::DuplicateName, path, kept->second.path));
      continue;
    }
    release.totalBytes += *size;
  }
}

// A file may not stand where another file needs a folder: no key may be followed by "/" at the
// start of another key. Such keys sort together directly at or after key + "/", so one lookup
// per key finds the first of them.
void CheckConflicts(const std::map<std::string, Entry>& entries, std::vector<ReleaseRefusal>& refusals) {
  std::string folder;
  for (const auto& [key, entry] : entries) {
    folder.assign(key).push_back('/');
    const auto below = entries.lower_bound(folder);
    if (below != entries.end() && below->first.starts_with(folder)) {
      refusals.push_back(PathRefusalOf(ReleaseRule::ConflictingPath, entry.path, below->second.path));
    }
  }
}

void CheckRequiredFiles(const Release& release, const std::set<std::string>& refusedKeys,
                        std::vector<ReleaseRefusal>& refusals) {
  for (std::string_view required : RequiredGameFiles) {
    const std::string key = ToLowerAscii(required);
    const auto found = release.entries.find(key);
    if (found == release.entries.end()) {
      // A required file whose entry is refused is named by that refusal already.
      if (!refusedKeys.contains(key)) {
        refusals.push_back(PathRefusalOf(ReleaseRule::RequiredFile, std::string(required), {}));
      }
    } else if (found->second.size == 0) {
      ReleaseRefusal refusal = PathRefusalOf(ReleaseRule::RequiredFile, found->second.path, {});
      refusal.empty = true;
      refusals.push_back(std::move(refusal));
    }
  }
}

void RunChecks(const Json& document, ReleaseCheck& check, bool productChecked) {
  if (!productChecked) CheckReleaseProduct(document, check.refusals);

  const Json& versionValue = document.at("version");
  const std::string& version = versionValue.get_ref<const std::string&>();
  if (IsValidVersion(version)) {
    check.release.version = ToWide(version);
  } else {
    check.refusals.push_back(ValueRefusal(ReleaseRule::Version, "version", versionValue));
  }

  const Json& files = document.at("files");
  const bool isList = files.is_array();
  if (!isList || files.empty() || files.size() > MaxFileEntries) {
    ReleaseRefusal refusal;
    refusal.rule = ReleaseRule::FileList;
    refusal.key = "files";
    if (isList) {
      refusal.count = files.size();
    } else {
      refusal.value = JsonText(files);
    }
    check.refusals.push_back(std::move(refusal));
  }

  if (const auto directory = document.find("gameDirectory"); directory != document.end()) {
    if (*directory == ClientDirectoryName) {
      check.release.usesClientDirectory = true;
    } else {
      check.refusals.push_back(ValueRefusal(ReleaseRule::Directory, "gameDirectory", *directory));
    }
  }

  check.release.contentNames = ReadContentNames(document);

  if (!isList) return;
  std::set<std::string> refusedKeys;
  CheckEntries(files, check, refusedKeys);
  CheckConflicts(check.release.entries, check.refusals);
  CheckRequiredFiles(check.release, refusedKeys, check.refusals);
}

ReleaseCheck RunAllChecks(const Json& document, bool productChecked) {
  ReleaseCheck check;
  try {
    RunChecks(document, check, productChecked);
  } catch (const Json::exception&) {
    if (check.refusals.empty()) throw;
    check.malformed = std::current_exception();
  }
  return check;
}

Release RaiseFirstRefusal(ReleaseCheck check) {
  if (!check.refusals.empty()) ThrowError(ReleaseRuleMessage(check.refusals.front().rule));
  return std::move(check.release);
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

void CheckReleaseProduct(const Json& document, std::vector<ReleaseRefusal>& refusals) {
  const Json& schema = document.at("schema");
  const Json& product = document.at("product");
  if (!(schema == 2)) refusals.push_back(ValueRefusal(ReleaseRule::Product, "schema", schema));
  if (!(product == "vexa")) refusals.push_back(ValueRefusal(ReleaseRule::Product, "product", product));
}

void CheckReleaseProduct(const Json& document) {
  std::vector<ReleaseRefusal> refusals;
  CheckReleaseProduct(document, refusals);
  if (!refusals.empty()) ThrowError(ReleaseRuleMessage(refusals.front().rule));
}

ReleaseCheck CheckRelease(const Json& document) { return RunAllChecks(document, false); }

Release ValidateRelease(const Json& document) { return RaiseFirstRefusal(RunAllChecks(document, false)); }

Release ValidateReleaseOfProduct(const Json& document) { return RaiseFirstRefusal(RunAllChecks(document, true)); }

std::optional<ReleaseRefusal> CheckReleaseSerial(const Json& document) {
  const auto serial = document.find("serial");
  if (serial == document.end() || serial->is_number_unsigned()) return std::nullopt;
  return ValueRefusal(ReleaseRule::Serial, "serial", *serial);
}

uint64_t ReadReleaseSerial(const Json& document) {
  if (const std::optional<ReleaseRefusal> refusal = CheckReleaseSerial(document)) {
    ThrowError(ReleaseRuleMessage(refusal->rule));
  }
  const auto serial = document.find("serial");
  return serial == document.end() ? 0 : serial->get<uint64_t>();
}

bool ReadContentNames(const Json& document) {
  const auto key = document.find(ContentNamesKey);
  return key != document.end() && key->is_boolean() && key->get<bool>();
}

std::string FileListText(const Json& document) {
  return document.at("files").dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

}  // namespace vexa
