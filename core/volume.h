// What the volume holding a path tells about itself. Free of <windows.h>; the calls are in
// volume_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vexa {

// Bytes the calling user may still write on the volume that holds an existing folder; none when
// the volume does not answer (or the folder does not exist).
std::optional<uint64_t> FreeBytesForUser(const std::filesystem::path& path);

// Whether the drive under the volume that holds path reports a seek penalty (a spinning disk,
// slowed down by reads at several places at once); none when it does not answer.
std::optional<bool> HasSeekPenalty(const std::filesystem::path& path);

}  // namespace vexa
