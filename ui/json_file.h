// Reading a small JSON object file (the launcher's settings).
#pragma once

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ui/layer.h"

namespace vexa {

// Files larger than this are treated as empty.
inline constexpr uintmax_t JsonObjectFileLimit = 131072;

// The object stored in the file, or an empty object when the file is absent, not a regular
// file, too large, not valid JSON or valid JSON of another type. Raises for a path through a
// junction or symbolic link and for a status query that fails for another reason than absence.
nlohmann::json ReadJsonObjectFile(const std::filesystem::path& path);

}  // namespace vexa
