// The room an update needs in the staging folder, checked before anything is downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/layer.h"
#include "transfer/file_update.h"

namespace vexa {

// Bytes still to bring into staging: each file's size less what its staged copy already holds.
// For a file fetched as four ranges with a resume record in resumeFolder, that is what the record's
// positions claim (none for an invalid record, which starts the download over); otherwise the
// copy's length, never counted for more than its file's size. Status and size failures other
// than "not found" raise the file-system error.
uint64_t BytesStillToFetch(const std::vector<FileUpdate>& updates, const std::filesystem::path& resumeFolder);

// Raises "Not enough free disk space: " + the missing amount as FormatByteSize writes it +
// " more is needed." when needed exceeds available. An unknown free space (none) is not
// checked: the downloads then meet a full disk, if at all, as a write error.
void CheckFreeSpace(uint64_t needed, std::optional<uint64_t> available);

}  // namespace vexa
