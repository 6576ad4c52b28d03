// Starting the game, detecting a running game, and exit-code texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_handle.h"
#include "game/layer.h"

namespace vexa {

// Starts the game from an installation folder (as the user gave it) after refusing an
// incomplete installation, an unfinished update, a held installation lock and a game already
// running from the folder. The caller owns the returned process handle.
UniqueHandle LaunchGame(std::wstring_view folder, bool singlePlayer);

// True when a game executable runs from anywhere below the canonical folder (no trailing
// separator), or when a game process exists that may not be inspected.
bool IsGameRunning(const std::filesystem::path& folder);

// The prefix rule of IsGameRunning: image lies below folder + "\", letter case ignored.
bool IsImageBelowFolder(std::wstring_view image, std::wstring_view folder);

// Text for a non-zero game exit code (read as unsigned).
std::wstring GameExitMessage(uint32_t code);

}  // namespace vexa
