// What the file system says about a file without reading it: its size, last-write time and
// identity (the volume's serial number and the file's index on it). A file whose stamp is the one
// recorded when its bytes were checked has, as far as the file system can tell, not been written
// since: a write moves the time on, a replacement brings a new index. Free of <windows.h>; the
// calls are in file_stamp_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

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

// The stamp of the regular file at path (links followed), opened for its attributes only, while
// others may read, write or delete it; none when nothing, or no regular file, is there, or the
// platform does not tell. Never raises.
std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path);

// The identity of the folder at path; none when it is not a folder or the platform does not tell.
// Never raises.
std::optional<FolderIdentity> ReadFolderIdentity(const std::filesystem::path& path);

// The current time in the unit of lastWriteTime.
uint64_t CurrentFileTime();

}  // namespace vexa
