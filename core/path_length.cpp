// The paths of an installation measured from the names they are built of (core/state_paths.h,
// the release's file paths), never from a folder on the disk.
#include "core/path_length.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "core/digest_text.h"
#include "core/errors.h"
#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/state_paths.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr size_t Separator = 1;

constexpr size_t Length(std::wstring_view name) { return name.size(); }

// "." + process id + ".tmp" after the target's name.
constexpr size_t TemporaryTail = Length(L".") + MaxProcessIdDigits + Length(TemporarySuffix);

// "\.vexa-launcher", "\.vexa-launcher\staging", "\.vexa-launcher\staging\.ranges".
constexpr size_t StateReach = Separator + Length(StateFolderName);
constexpr size_t StagingReach = StateReach + Separator + Length(StagingFolderName);
constexpr size_t ResumeReach = StagingReach + Separator + Length(ResumeFolderName);

constexpr size_t StateFileReach(std::wstring_view name) { return StateReach + Separator + Length(name); }

// The part of a release path before its last "/", empty for a file at the top.
std::wstring_view ParentOf(std::wstring_view path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
}

// Below a folder that reaches base: the file at a release path and the folders above it.
void AddReleasePath(PathReach& reach, size_t base, std::wstring_view path, size_t tail) {
  reach.file = std::max(reach.file, base + Separator + Utf16Length(path) + tail);
  const std::wstring_view parent = ParentOf(path);
  reach.folder = std::max(reach.folder, parent.empty() ? base : base + Separator + Utf16Length(parent));
}

}  // namespace

size_t Utf16Length(std::wstring_view text) {
#if WCHAR_MAX > 0xFFFF
  // A code point above U+FFFF takes two UTF-16 code units.
  size_t length = 0;
  for (const wchar_t c : text) length += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return length;
#else
  return text.size();
#endif
}

PathReach SyncPathReach(const Release& release, bool fastCheck) {
  PathReach reach;
  // The state folder: the lock file is opened in place, the others are written through a
  // temporary copy beside them.
  reach.folder = StateReach;
  reach.file = StateFileReach(LockFileName);
  for (const wchar_t* name : {InstalledRecordName, PendingMarkerName, PendingFilesName, StagedDigestName}) {
    reach.file = std::max(reach.file, StateFileReach(name) + TemporaryTail);
  }
  if (fastCheck) {
    reach.file = std::max(reach.file, StateFileReach(CheckRecordName) + TemporaryTail);
    const size_t maps = StateReach + Separator + Length(ChunkMapFolderName);
    reach.folder = std::max(reach.folder, maps);
    reach.file = std::max(reach.file, maps + Separator + DigestTextLength + TemporaryTail);
  }
  for (const auto& [key, entry] : release.entries) {
    const std::wstring path = ToWide(entry.path);
    AddReleasePath(reach, 0, path, 0);             // in place
    AddReleasePath(reach, StagingReach, path, 0);  // its staged copy
    if (entry.size >= ParallelThreshold) AddReleasePath(reach, ResumeReach, path, TemporaryTail);
  }
  return reach;
}

PathReach PlayPathReach() {
  PathReach reach;
  reach.folder = StateReach;
  reach.file = std::max(StateFileReach(LockFileName), StateFileReach(PendingMarkerName));
  for (std::string_view required : RequiredGameFiles) {
    reach.file = std::max(reach.file, Separator + Utf16Length(ToWide(required)));
  }
  return reach;
}

std::optional<size_t> LongestFolderFor(const PathReach& reach) {
  if (reach.file > MaxFilePathLength - ShortestFolderLength ||
      reach.folder > MaxFolderPathLength - ShortestFolderLength) {
    return std::nullopt;
  }
  return std::min(MaxFilePathLength - reach.file, MaxFolderPathLength - reach.folder);
}

void CheckFolderPathLength(std::wstring_view folder, const PathReach& reach) {
  const std::optional<size_t> longest = LongestFolderFor(reach);
  if (!longest) ThrowError("The release's file paths are too long for any installation folder.");
  if (Utf16Length(folder) <= *longest) return;
  ThrowError("This folder's path is too long: choose a folder whose path has at most " +
             std::to_string(*longest) + " characters.");
}

}  // namespace vexa
