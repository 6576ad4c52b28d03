// The installation record's text: the release list of the last applied release, stored byte for
// byte, read back through the same rules as a fresh release list. Platform-free.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/release_list.h"

namespace vexa {

// A longer record is refused before it is read.
inline constexpr uint64_t MaxInstalledRecordBytes = 8388608;

// Raises "The local installation record is invalid." for a text longer than the limit; otherwise
// parses it strictly and validates it as a release list (product check and required files
// included), with the JSON library's errors and ValidateRelease's messages.
Release ParseInstalledRecord(std::string_view text);

}  // namespace vexa
