// The check record (VEXA_FAST_CHECK): what the launcher knew about each installed file when it
// last verified it in place, so that a later check can trust a file the file system says is
// untouched instead of reading it again. Kept in the state folder (CheckRecordName), written
// whole through WriteFileAtomically; a launcher without the setting never reads or writes it.
// A small binary file, little-endian:
//
//   offset  size  field
//        0     4  "VXCR"
//        4     2  format version (1)
//        6     2  flags (0)
//        8     4  the installation folder's volume serial number
//       12     8  the installation folder's file index
//       20     8  when every file was last hashed (file time: 100 ns since 1601, UTC)
//       28     4  checks since then that trusted the record
//       32     2  f, the canonical installation folder's length in bytes (UTF-8, 1 to 4096)
//       34     8  the file count
//       42     f  the canonical installation folder
//   then per file, in ascending byte order of its path, no path twice:
//              2  p, the path's length in bytes (1 to MaxReleasePathBytes)
//              p  the release path, lower-cased
//              8  size
//              8  last-write time (file time)
//              4  volume serial number
//              8  file index
//             32  SHA-256 of the bytes that were verified
//              1  flags: 1 when a chunk map follows, no other bit
//           (40)  the chunk map: the SHA-256 (32) and size (8) of the chunk index of the entry the
//                 file was installed from (core/chunk_index.h)
//
// The record is outside input (anyone may write into the folder): the parser takes it whole or
// not at all. Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunk_index.h"
#include "core/digest_text.h"
#include "core/file_stamp.h"

namespace vexa {

inline constexpr uint16_t CheckRecordVersion = 1;
inline constexpr size_t CheckRecordHeaderBytes = 42;
inline constexpr size_t MaxRecordedFolderBytes = 4096;
// A record of a release list of the largest size (8 MiB, at most some 120,000 files) stays far
// below this; a longer file is not read.
inline constexpr uint64_t MaxCheckRecordBytes = 67108864;

using Digest = std::array<uint8_t, DigestBytes>;

struct RecordedFile {
  std::string path;  // the release path lower-cased: the key of Release::entries
  FileStamp stamp;   // what the file system said of the file when its bytes were verified
  Digest sha256{};   // the bytes verified then
  std::optional<ChunkIndexName> chunkMap;

  friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

// The state of the full-check schedule (core/check_trust.h).
struct CheckSchedule {
  uint64_t lastFullCheck = 0;    // file time
  uint32_t checksSinceFull = 0;  // checks since then that trusted the record

  friend bool operator==(const CheckSchedule&, const CheckSchedule&) = default;
};

struct CheckRecord {
  std::string folder;  // the canonical installation folder, UTF-8
  FolderIdentity folderIdentity;
  CheckSchedule schedule;
  std::vector<RecordedFile> files;  // ascending byte order of path, no path twice

  // The file recorded under the lower-cased release path, or null.
  const RecordedFile* Find(std::string_view path) const;

  friend bool operator==(const CheckRecord&, const CheckRecord&) = default;
};

// Why bytes are not a check record, the first rule broken in reading order.
enum class CheckRecordRefusal : uint8_t {
  None,
  Size,           // above MaxCheckRecordBytes, or shorter than the header
  Magic,          // not "VXCR"
  Version,        // a format version this launcher does not read
  Flags,          // header flags other than 0
  FolderPath,     // a folder of 0 or more than MaxRecordedFolderBytes bytes, or with a NUL byte
  Count,          // more files than the bytes after the header can hold
  Truncated,      // the bytes end inside a file's entry
  PathLength,     // a path of 0 or more than MaxReleasePathBytes bytes
  Path,           // a path the release rules refuse, or not lower-cased
  Order,          // a path not after the one before it
  FileFlags,      // a file's flags other than 0 or 1
  ChunkMapSize,   // a chunk map of a size no chunk index has
  TrailingBytes,  // bytes after the last file
};

struct ParsedCheckRecord {
  std::optional<CheckRecord> record;
  CheckRecordRefusal refusal = CheckRecordRefusal::None;
};

// The record the bytes hold, or the first refusal. Never raises.
ParsedCheckRecord ParseCheckRecord(std::span<const std::byte> bytes);

// The bytes of a record whose files are in ascending order of path (the writer's side, and tests).
std::string FormatCheckRecord(const CheckRecord& record);

}  // namespace vexa
