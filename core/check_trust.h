// What a check may take from its check record (core/check_record.h) instead of reading a file
// again, and when it must read every file all the same. Pure rules; platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/check_record.h"
#include "core/file_stamp.h"
#include "core/release_list.h"

namespace vexa {

enum class FileTrust : uint8_t {
  Trusted,       // holds the listed bytes, as recorded: counts as matching without being read
  OlderVersion,  // holds the recorded bytes, which the list no longer names: fetched without being read
  Hash,          // the record cannot tell: hashed as every check hashes
};

// recorded: the record's entry for the file's path (null when it has none); found: what the
// file system says of the file now (none when no regular file is there, or it did not tell);
// listed: the release's entry. Only a file whose size, last-write time and identity are all the
// recorded ones is judged by its recorded digest: equal to the listed one (at the listed size) it
// is trusted, another one makes it the older version. Every other file is hashed.
FileTrust JudgeFile(const RecordedFile* recorded, const std::optional<FileStamp>& found, const Entry& listed);

// Whether the record was written for this folder: the same canonical path (ASCII letters in
// either case, as the file system compares them) and the same folder identity. A record copied
// into another folder, or left in a folder made anew at the same path, is not.
bool IsRecordOfFolder(const CheckRecord& record, std::string_view folder, const FolderIdentity& identity);

inline constexpr uint64_t FileTimePerDay = 864000000000;  // 100-ns intervals

// When a check reads every file although the record is good: every `every`th check (the
// first after a full check counts as one), and the first check `after` or more past the last
// full check. A clock set before the last full check counts as due too.
struct FullCheckSchedule {
  uint32_t every = 16;
  uint64_t after = 30 * FileTimePerDay;
};

bool IsFullCheckDue(const FullCheckSchedule& schedule, const CheckSchedule& state, uint64_t now);

// The state recorded after a check: a full check starts the count again at now; a check that
// trusted the record counts one more.
CheckSchedule NextCheckSchedule(const CheckSchedule& state, bool fullCheck, uint64_t now);

}  // namespace vexa
