// Starting the game, detecting a running game, starting processes, and exit-code texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/unique_handle.h"

namespace vexa {

// Starts the game from an installation folder; the caller owns the returned process handle.
UniqueHandle LaunchGame(std::wstring_view folder, bool singlePlayer);

// True when a game executable runs from below the canonical folder.
bool IsGameRunning(const std::filesystem::path& folder);

// Starts exe with each argument quoted; current directory is exe's folder; no inheritance.
UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments);

// Text for a non-zero game exit code.
std::wstring GameExitMessage(uint32_t code);

}  // namespace vexa
