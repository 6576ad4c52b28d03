// Reading a small JSON object file (the launcher's settings).
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "ui/layer.h"
#include "ui/settings_text.h"

namespace vexa {

// The object stored in the file (ParseJsonObjectText of its bytes), or an empty object when the
// file is absent, not a regular file or larger than JsonObjectFileLimit. Raises for a path
// through a junction or symbolic link and for a status query that fails for another reason than
// absence.
nlohmann::json ReadJsonObjectFile(const std::filesystem::path& path);

}  // namespace vexa
