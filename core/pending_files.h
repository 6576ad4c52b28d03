// The files an apply may put in place, recorded in the state folder before its first move: when
// an apply is interrupted and the next run applies another release (a studio rolled back, or the
// player switched branches), those files are the launcher's own although no installation record
// lists them, and they go unless the new release lists them. Kept beside the pending marker, whose
// meaning and content stay as they are; a launcher that does not know the record ignores it.
// The text is a JSON array of release-list entries: [{"path": ..., "size": ..., "sha256": ...}].
// Platform-free.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_list.h"

namespace vexa {

// A longer record is not read.
inline constexpr uint64_t MaxPendingFilesBytes = 8388608;

// The record's text for these entries, compact, in the given order.
std::string PendingFilesText(std::span<const Entry> entries);

// The entries the text records. An entry whose path, size or digest breaks the release list's
// rules is left out, and a text that is not such an array records nothing: the record only ever
// adds files to remove, so what cannot be read is kept.
std::vector<Entry> ParsePendingFiles(std::string_view text);

}  // namespace vexa
