/*
 * Turns a lowered path and the state of the player's copy into an update decision, without
 * touching the disk.
 */
#include "core/update_rules.h"

#include "core/path_rules.h"

namespace vexa {

FileDecision DecideFile(std::string_view lowerPath, FolderCopy copy) {
  if (copy == FolderCopy::Matching) return FileDecision::UpToDate;
  // A missing preserved file falls through, so it can still be fetched.
  if (copy == FolderCopy::Other && IsPreservedConfigFile(lowerPath)) return FileDecision::PlayersCopy;
  if (IsServerOnlyFile(lowerPath)) return FileDecision::ServerOnly;
  return FileDecision::Fetch;
}

bool RemovesUnlistedFile(std::string_view lowerPath) { return !IsPreservedConfigFile(lowerPath); }

}  // namespace vexa
