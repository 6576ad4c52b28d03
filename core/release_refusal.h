// What the release list's rules refuse, as values: the rule, the path or value concerned, and the
// detail. The launcher shows the message of the first refusal; vexa-publish lists every one.
// Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/path_rules.h"

namespace vexa {

// The messages with which the rules of the release list refuse it.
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

// The rules, in the order the launcher checks them.
enum class ReleaseRule : uint8_t {
  Product,          // "schema" is not 2 or "product" is not "vexa"
  Version,          // not 1 to MaxVersionLength of ASCII letters, digits and . _ -
  FileList,         // "files" is not a list of 1 to MaxFileEntries entries
  Directory,        // "gameDirectory" is present and not "Client"
  Entry,            // a file entry breaks a rule of its own
  DuplicateName,    // two paths that differ only in letter case
  ConflictingPath,  // a file where another file needs a folder
  RequiredFile,     // a required game file not listed, or listed empty
  Serial,           // "serial" is present and not a number stored as an unsigned integer
};

// The parts of one file entry that break its rules; any of them may at once.
struct EntryFaults {
  std::optional<PathRefusal> path;  // the first rule the path breaks
  bool size = false;                // not a number stored as an unsigned integer
  bool sizeLimit = false;           // above MaxReleaseFileBytes
  bool digest = false;              // not 64 lower-case hexadecimal digits
  bool operator==(const EntryFaults&) const = default;
};

// One refusal. Which members hold something depends on the rule:
//   Product, Version, Directory, Serial: key and value
//   FileList:          key "files"; count when it is a list, else value
//   Entry:             path, value (its size), entry
//   DuplicateName:     path (the later entry) and otherPath (the one listed first)
//   ConflictingPath:   path (the file) and otherPath (the first path that needs it as a folder)
//   RequiredFile:      path (as listed, or as RequiredGameFiles spells it when missing) and empty
struct ReleaseRefusal {
  ReleaseRule rule = ReleaseRule::Product;
  std::string key;
  std::string value;  // compact JSON text of the value concerned
  uint64_t count = 0;
  std::string path;
  std::string otherPath;
  EntryFaults entry;
  bool empty = false;  // RequiredFile: listed with size 0 (else not listed)
  bool operator==(const ReleaseRefusal&) const = default;
};

// The message the launcher shows for a refusal by this rule.
const char* ReleaseRuleMessage(ReleaseRule rule);

}  // namespace vexa
