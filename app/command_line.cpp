/*
 * Carries out a parsed command and turns its outcome into console text and an exit code.
 * RunCommandLine parses and dispatches inside one try block, so a std::exception from either step
 * reaches the same handler and ends as 1. Otherwise a finished mode gives 0 and the usage text 2,
 * except that play passes on the game's own exit code.
 */
#include "app/command_line.h"

#include <exception>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/error_box.h"
#include "core/errors.h"
#include "core/process.h"
#include "engine/built_in_fast_check.h"
#include "engine/synchronize.h"
#include "game/launch.h"
#include "selfupdate/handoff.h"

namespace vexa {
namespace {

int RunSync(const Command& command) {
  CancelFlag cancel{false};
  SyncServices services = ProductSyncServices();
  // Assigned in both cases, so the command line decides this setting whatever the services held
  // before.
  services.fastCheck.fullCheck = command.verify;
  const UpdateResult result =
      SynchronizeWith(services, command.path, command.releaseUrl, cancel, {}, UpdateMode::GameOnly);
  WriteConsoleLine(L"version=" + result.version + L", updatedFiles=" +
                       std::to_wstring(result.updatedFiles) + L", downloadedBytes=" +
                       std::to_wstring(result.downloadedBytes),
                   StdStream::Output);
  return 0;
}

int RunCheckLauncher(const Command& command) {
  CancelFlag cancel{false};
  const UpdateResult result = Synchronize(L"", command.releaseUrl, cancel, {}, UpdateMode::LauncherOnly);
  WriteConsoleLine(result.launcherUpdateStarted ? L"Launcher update started."
                                                : L"The launcher is up to date.",
                   StdStream::Output);
  return 0;
}

int RunPlay(const Command& command) {
  UniqueHandle game = LaunchGame(command.path, command.singlePlayer);
  // The wait has to come before the exit code is read, since the code is final only once the
  // process has ended.
  WaitForProcess(game, WaitWithoutLimit);
  const uint32_t code = ProcessExitCode(game);
  game.reset();
  if (code == 0) return 0;
  WriteConsoleLine(GameExitMessage(code), StdStream::Error);
  // Codes from 0x80000000 up turn negative with the same bits: 0xC0000005 becomes -1073741819. A
  // game that exits with 1 or 2 looks the same to the caller as this program's own error or usage
  // result.
  return static_cast<int>(code);
}

// Runs the mode and returns its exit code; for Usage, the usage text and 2.
int RunCommand(const Command& command) {
  switch (command.mode) {
    case CommandMode::Sync:
      return RunSync(command);
    case CommandMode::CheckLauncher:
      return RunCheckLauncher(command);
    case CommandMode::ApplyLauncherUpdate:
      ApplyLauncherUpdate(command.path, command.processId, command.oldDigest, command.newDigest, command.reopen);
      return 0;
    case CommandMode::CleanLauncherUpdate:
      CleanLauncherUpdate(command.path, command.processId);
      return 0;
    case CommandMode::Play:
      return RunPlay(command);
    case CommandMode::Usage:
      break;
  }
  WriteConsoleLine(FastCheckBuiltIn() ? FastCheckUsageText : UsageText, StdStream::Error);
  return 2;
}

}  // namespace

int RunCommandLine(int argc, const wchar_t* const* argv) {
  // The views point into argv's strings, which must stay alive for the whole run.
  const std::vector<std::wstring_view> arguments(argv, argv + argc);
  // Settled before the try block because the handler needs it even when parsing raises and no
  // Command exists.
  const bool reopen = ReportsInUpdateBox(arguments);
  try {
    return RunCommand(ParseCommandLine(arguments, GrammarOptions{.verify = FastCheckBuiltIn()}));
  } catch (const std::exception& error) {
    const std::wstring text = DescribeError(error);
    if (reopen) {
      ShowErrorBox(LauncherUpdateCaption, text);
    } else {
      WriteConsoleLine(text, StdStream::Error);
    }
    return 1;
  }
}

}  // namespace vexa
