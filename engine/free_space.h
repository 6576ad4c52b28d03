// The room an update needs in the staging folder, checked before anything is downloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/layer.h"
#include "transfer/file_update.h"

namespace vexa {

// Bytes still to bring into staging: each file's size less what its staged copy already holds
// (a staged copy is never counted for more than its file's size). Status and size failures
// other than "not found" raise the file-system error.
uint64_t BytesStillToFetch(const std::vector<FileUpdate>& updates);

// Raises "Not enough free disk space: " + the missing amount as FormatByteSize writes it +
// " more is needed." when needed exceeds available. An unknown free space (none) is not
// checked: the downloads then meet a full disk, if at all, as a write error.
void CheckFreeSpace(uint64_t needed, std::optional<uint64_t> available);

}  // namespace vexa
