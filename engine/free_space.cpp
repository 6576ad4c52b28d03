#include "engine/free_space.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/byte_size.h"
#include "core/errors.h"
#include "core/text.h"

namespace vexa {

uint64_t BytesStillToFetch(const std::vector<FileUpdate>& updates) {
  uint64_t needed = 0;
  for (const FileUpdate& update : updates) {
    const uint64_t size = update.entry->size;
    const std::filesystem::path stagedPath = update.stagedPath;
    uint64_t staged = 0;
    if (std::filesystem::is_regular_file(std::filesystem::status(stagedPath))) {
      staged = std::min<uint64_t>(std::filesystem::file_size(stagedPath), size);
    }
    needed += size - staged;
  }
  return needed;
}

void CheckFreeSpace(uint64_t needed, std::optional<uint64_t> available) {
  if (!available || needed <= *available) return;
  ThrowError("Not enough free disk space: " + ToUtf8(FormatByteSize(needed - *available)) + " more is needed.");
}

}  // namespace vexa
