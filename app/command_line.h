// The command-line modes: dispatch, output and exit codes (the grammar is app/command_grammar.h).
#pragma once

#include "app/command_grammar.h"
#include "app/layer.h"

namespace vexa {

inline constexpr wchar_t UsageText[] =
    L"Usage: VEXA-Launcher.exe --check-launcher, --sync <folder>, or --play <folder> [--single-player]";
// The usage text of a launcher built with VEXA_FAST_CHECK, which takes --sync's --verify.
inline constexpr wchar_t FastCheckUsageText[] =
    L"Usage: VEXA-Launcher.exe --check-launcher, --sync <folder> [--verify], or --play <folder> [--single-player]";

// Runs one mode for an argument vector of two or more entries (argument 0 is the program).
int RunCommandLine(int argc, const wchar_t* const* argv);

}  // namespace vexa
