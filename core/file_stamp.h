// What the file system says about a file without reading it: its size, last-write time and
// identity (the volume's serial number and the file's index on it). A file whose stamp is the one
// recorded when its bytes were checked has, as far as the file system can tell, not been written
// since: a write moves the time on, a replacement brings a new index. Free of <windows.h>; the
// calls are in file_stamp_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/text.h"

namespace vexa {

struct FileStamp {
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;  // 100-nanosecond intervals since 1601-01-01 (UTC), as Windows keeps it
  uint32_t volumeSerial = 0;
  uint64_t fileIndex = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What tells one folder apart from another with the same contents: its volume and its index there.
struct FolderIdentity {
  uint32_t volumeSerial = 0;
  uint64_t fileIndex = 0;

  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The stamps of the regular files directly inside one folder, read in one listing of the folder
// (a file's own stamp would cost an open and a volume query each): by file name with its ASCII
// letters lower-cased, as a release path names it. Names that only letter case tells apart, links
// and anything that is not a regular file are left out. A file's volume is its folder's, which the
// caller names: below an installation folder no link, junction or mount point is allowed.
struct FolderStamps {
  std::map<std::wstring, FileStamp> files;

  // The stamp of the file of that name (any letter case), or none.
  std::optional<FileStamp> Find(const std::wstring& name) const;
};

// The ASCII letters of a file name lower-cased: how FolderStamps keys its files.
inline std::wstring LowerAsciiName(std::wstring name) {
  for (wchar_t& c : name) c = LowerAscii(c);
  return name;
}

inline std::optional<FileStamp> FolderStamps::Find(const std::wstring& name) const {
  const auto found = files.find(LowerAsciiName(name));
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// The listing of folder (links followed, as the path names it), on the volume of that serial
// number; empty when it is not a folder that can be listed. Never raises.
FolderStamps ReadFolderStamps(const std::filesystem::path& folder, uint32_t volumeSerial);

// The identity of the folder at path; none when it is not a folder or the platform does not tell.
// Never raises.
std::optional<FolderIdentity> ReadFolderIdentity(const std::filesystem::path& path);

// The size and last-write time of the file at path, without opening it; none when nothing is
// there or the platform does not tell. Never raises.
struct SizeAndTime {
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;

  friend bool operator==(const SizeAndTime&, const SizeAndTime&) = default;
};
std::optional<SizeAndTime> ReadSizeAndTime(const std::filesystem::path& path);

// The current time in the unit of lastWriteTime.
uint64_t CurrentFileTime();

}  // namespace vexa
