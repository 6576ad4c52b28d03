// The engine's public face: one call that brings an installation folder to the published release.
#pragma once

#include <string_view>

#include "engine/types.h"

namespace vexa {

// folder: the installation folder as given (ignored in LauncherOnly mode).
// releaseUrl: release base URL whose path ends in "/".
UpdateResult Synchronize(std::wstring_view folder, std::wstring_view releaseUrl,
                         const CancelFlag& cancel, const ProgressCallback& progress,
                         UpdateMode mode);

}  // namespace vexa
