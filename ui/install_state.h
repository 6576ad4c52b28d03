// Whether a folder holds a complete installation with no unfinished update.
#pragma once

#include <filesystem>

namespace vexa {

// All required game files present and no pending marker. Never raises: an unsuitable folder,
// a link on the way or a failed query all answer false.
bool IsInstallationReady(const std::filesystem::path& folder);

}  // namespace vexa
