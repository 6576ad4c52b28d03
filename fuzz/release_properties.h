// What every validated Release promises about the document it came from; shared by the fuzz
// targets of the release list and of the installation record.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/text.h"
#include "fuzz/fuzz_support.h"

namespace vexa::fuzz {

// The messages release validation may raise, in checking order.
inline bool IsReleaseMessage(std::string_view message) {
  static constexpr std::string_view messages[] = {
      release_message::NotForProduct,    release_message::BadVersion,       release_message::BadFileList,
      release_message::BadDirectory,     release_message::BadEntry,         release_message::DuplicateNames,
      release_message::ConflictingPaths, release_message::MissingRequiredFiles,
  };
  for (std::string_view known : messages) {
    if (message == known) return true;
  }
  return false;
}

// Where each rule stands in the checking order; an entry's own rules and the duplicate check
// run entry by entry, so they share one place.
inline int CheckingPlace(ReleaseRule rule) {
  switch (rule) {
    case ReleaseRule::Product: return 0;
    case ReleaseRule::Version: return 1;
    case ReleaseRule::FileList: return 2;
    case ReleaseRule::Directory: return 3;
    case ReleaseRule::Entry:
    case ReleaseRule::DuplicateName: return 4;
    case ReleaseRule::ConflictingPath: return 5;
    case ReleaseRule::RequiredFile: return 6;
    case ReleaseRule::Serial: return 7;
  }
  return -1;
}

// The refusals as values against ValidateRelease's verdict on the same document (its message, or
// "ok"): the first refusal carries that message, none means it passed; and each refusal says what
// its rule promises.
inline void CheckRefusals(const ReleaseCheck& check, std::string_view verdict) {
  if (check.refusals.empty()) {
    VEXA_CHECK(verdict == "ok" && !check.malformed);
    return;
  }
  VEXA_CHECK(verdict == ReleaseRuleMessage(check.refusals.front().rule));
  int place = 0;
  for (const ReleaseRefusal& refusal : check.refusals) {
    VEXA_CHECK(CheckingPlace(refusal.rule) >= place && refusal.rule != ReleaseRule::Serial);
    place = CheckingPlace(refusal.rule);
    const std::string key = ToLowerAscii(refusal.path);
    switch (refusal.rule) {
      case ReleaseRule::Entry:
        VEXA_CHECK(refusal.entry != EntryFaults{});
        VEXA_CHECK(refusal.entry.path == CheckReleasePath(refusal.path));
        break;
      case ReleaseRule::DuplicateName:
        VEXA_CHECK(key == ToLowerAscii(refusal.otherPath) && !IsServerOnlyFile(key));
        break;
      case ReleaseRule::ConflictingPath:
        VEXA_CHECK(ToLowerAscii(refusal.otherPath).starts_with(key + "/"));
        break;
      case ReleaseRule::RequiredFile: {
        bool required = false;
        for (std::string_view name : RequiredGameFiles) required = required || key == ToLowerAscii(name);
        VEXA_CHECK(required);
        break;
      }
      default:
        VEXA_CHECK(!refusal.key.empty() && (!refusal.value.empty() || refusal.rule == ReleaseRule::FileList));
        break;
    }
  }
}

inline void CheckRelease(const Release& release, const nlohmann::json& document) {
  VEXA_CHECK(release.version == ToWide(document.at("version").get<std::string>()));
  VEXA_CHECK(release.usesClientDirectory == document.contains("gameDirectory"));
  VEXA_CHECK(!release.entries.empty() && release.entries.size() <= 10000);

  uint64_t total = 0;
  for (const auto& [key, entry] : release.entries) {
    // Only allowed paths, keyed by their lower-cased form, so no two differ only in letter case.
    VEXA_CHECK(IsAllowedReleasePath(entry.path));
    VEXA_CHECK(key == ToLowerAscii(entry.path));
    VEXA_CHECK(!IsServerOnlyFile(key));
    VEXA_CHECK(entry.size <= (uint64_t{1} << 40));
    VEXA_CHECK(IsDigestText(entry.sha256));
    // A packed object the launcher would read: never larger than its file, and a whole-file one
    // only of a small file, and smaller than it.
    if (entry.packed) {
      VEXA_CHECK(IsDigestText(entry.packed->sha256) && entry.packed->size >= 1 && entry.packed->size <= entry.size);
      if (entry.packed->index) {
        VEXA_CHECK(IsDigestText(entry.packed->index->sha256));
        VEXA_CHECK(entry.packed->index->size >= PackedIndexHeaderBytes && entry.packed->index->size <= MaxPackedIndexBytes);
      } else {
        VEXA_CHECK(entry.size <= MaxWholePackedFileBytes && entry.packed->size < entry.size);
      }
    }
    total += entry.size;
    // No file stands where another needs a folder.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      VEXA_CHECK(release.entries.count(key.substr(0, slash)) == 0);
    }
  }
  VEXA_CHECK(total == release.totalBytes);
  // Every required file, with a size above zero.
  for (std::string_view required : RequiredGameFiles) {
    const auto found = release.entries.find(ToLowerAscii(required));
    VEXA_CHECK(found != release.entries.end() && found->second.size > 0);
  }

  // Every listed file is either in the release, exactly as written, or a server-only file.
  size_t kept = 0;
  for (const nlohmann::json& file : document.at("files")) {
    const std::string& path = file.at("path").get_ref<const std::string&>();
    const std::string key = ToLowerAscii(path);
    if (IsServerOnlyFile(key)) {
      VEXA_CHECK(release.entries.count(key) == 0);
      continue;
    }
    ++kept;
    const auto found = release.entries.find(key);
    VEXA_CHECK(found != release.entries.end());
    VEXA_CHECK(found->second.path == path);
    VEXA_CHECK(found->second.size == file.at("size").get<uint64_t>());
    VEXA_CHECK(found->second.sha256 == file.at("sha256").get_ref<const std::string&>());
  }
  VEXA_CHECK(kept == release.entries.size());
}

}  // namespace vexa::fuzz
