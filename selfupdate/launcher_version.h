// Launcher version text: exactly three dot-separated decimal parts of one to three digits.
// Platform-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "selfupdate/layer.h"

namespace vexa {

using LauncherVersionParts = std::array<uint32_t, 3>;

inline constexpr char InvalidLauncherVersionMessage[] = "The launcher version in the release list is invalid.";

// None for any other text. Leading zeros are allowed ("01.002.3" is 1.2.3); parts compare as
// numbers.
std::optional<LauncherVersionParts> ReadLauncherVersion(std::string_view text);

// ReadLauncherVersion that raises "The launcher version in the release list is invalid." for a
// text it refuses.
LauncherVersionParts ParseLauncherVersion(std::string_view text);

}  // namespace vexa
