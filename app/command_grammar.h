// The command-line grammar: which mode an argument vector asks for, with its arguments checked.
// Platform-free; app/command_line.cpp runs the mode.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/layer.h"

namespace vexa {

enum class CommandMode {
  Usage,                // an unknown mode word, or a count outside the mode's range
  Sync,                 // --sync folder [test-URL]
  CheckLauncher,        // --check-launcher [test-URL]
  ApplyLauncherUpdate,  // --apply-launcher-update launcher process-id old-digest new-digest reopen|quiet
  CleanLauncherUpdate,  // --clean-launcher-update update-folder process-id
  Play,                 // --play folder [--single-player]
};

struct Command {
  CommandMode mode = CommandMode::Usage;
  // --sync and --play: the game folder; --apply-launcher-update: the launcher to replace;
  // --clean-launcher-update: the update folder.
  std::wstring path;
  std::wstring releaseUrl;  // --sync, --check-launcher: the test URL or the default release URL
  uint32_t processId = 0;   // the hand-off modes
  std::string oldDigest;    // --apply-launcher-update, 64 lower-case hex characters each
  std::string newDigest;
  bool singlePlayer = false;  // --play
  bool reopen = false;        // --apply-launcher-update ... reopen
  bool verify = false;        // --sync ... --verify: every file hashed (GrammarOptions::verify)
};

// The switch that asks a --sync to hash every file, last on its line: --sync folder [test-URL] --verify.
inline constexpr std::wstring_view VerifySwitch = L"--verify";

// What the grammar accepts beyond the launcher's own modes.
struct GrammarOptions {
  // VerifySwitch after --sync's arguments (a launcher built with VEXA_FAST_CHECK). Off, the
  // switch is one argument more, taken as a test URL or refused by the count as always.
  bool verify = false;
};

// "--apply-launcher-update" with seven arguments, the last one "reopen": errors of this command
// line are shown in the update message box. Decided before anything is checked.
bool ReportsInUpdateBox(std::span<const std::wstring_view> arguments);

// The mode of an argument vector of two or more (argument 0 is the program) and its checked
// arguments. Raises, in the order the modes check them: "The test download URL must use
// loopback." (a test URL without the prefix "http://127.0.0.1:"), "Invalid launcher update
// hash." (before the process id is looked at), "Invalid launcher update process ID." and
// "Unknown game launch option.".
Command ParseCommandLine(std::span<const std::wstring_view> arguments, const GrammarOptions& options = {});

// 1 to 10 ASCII digits with a value from 1 to 4294967295;
// otherwise raises "Invalid launcher update process ID.".
uint32_t ParseProcessId(std::wstring_view text);

}  // namespace vexa
