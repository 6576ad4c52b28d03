// The launcher release check: decides whether the listed launcher is newer, downloads it into an
// update folder beside the running launcher and starts it in its hand-off mode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/types.h"

namespace vexa {

class Http;

// True when a newer launcher was downloaded, verified and started; the caller then winds down.
bool StartSelfUpdate(const nlohmann::json& releaseList, Http& http, const CancelFlag& cancel,
                     const ProgressCallback& progress, bool reopen);

// Three decimal parts of 1 to 3 digits; raises "The launcher version in the release list is invalid.".
std::array<uint32_t, 3> ParseLauncherVersion(std::string_view text);

// Removes the two known files and then the folder itself; never raises.
void RemoveLauncherUpdateFolder(const std::filesystem::path& folder);

}  // namespace vexa
