// The command-line modes: grammar, dispatch, output and exit codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/layer.h"

namespace vexa {

inline constexpr wchar_t UsageText[] =
    L"Usage: VEXA-Launcher.exe --check-launcher, --sync <folder>, or --play <folder> [--single-player]";

// Runs one mode for an argument vector of two or more entries (argument 0 is the program).
int RunCommandLine(int argc, const wchar_t* const* argv);

// 1 to 10 ASCII digits with a value from 1 to 4294967295;
// otherwise raises "Invalid launcher update process ID.".
uint32_t ParseProcessId(std::wstring_view text);

}  // namespace vexa
