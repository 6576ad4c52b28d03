#include "app/command_line.h"


#include <exception>
#include <string>

#include "app/console.h"
#include "app/error_box.h"
#include "engine/core/constants.h"
#include "engine/core/digest_text.h"
#include "engine/core/errors.h"
#include "engine/core/process.h"
#include "engine/core/text.h"
#include "engine/synchronize.h"
#include "game/launch.h"
#include "selfupdate/handoff.h"

namespace vexa {
namespace {

constexpr std::wstring_view LoopbackPrefix = L"http://127.0.0.1:";

bool Is(const wchar_t* argument, std::wstring_view word) { return std::wstring_view(argument) == word; }

std::wstring ReleaseUrlArgument(int argc, const wchar_t* const* argv, int index) {
  if (argc <= index) return DefaultReleaseUrl;
  std::wstring_view url(argv[index]);
  if (url.substr(0, LoopbackPrefix.size()) != LoopbackPrefix) {
    ThrowError("The test download URL must use loopback.");
  }
  return std::wstring(url);
}

int RunSync(int argc, const wchar_t* const* argv) {
  const std::wstring url = ReleaseUrlArgument(argc, argv, 3);
  CancelFlag cancel{false};
  const UpdateResult result = Synchronize(argv[2], url, cancel, {}, UpdateMode::GameOnly);
  WriteConsoleLine(L"version=" + result.version + L", updatedFiles=" +
                       std::to_wstring(result.updatedFiles) + L", downloadedBytes=" +
                       std::to_wstring(result.downloadedBytes),
                   StdStream::Output);
  return 0;
}

int RunCheckLauncher(int argc, const wchar_t* const* argv) {
  const std::wstring url = ReleaseUrlArgument(argc, argv, 2);
  CancelFlag cancel{false};
  const UpdateResult result = Synchronize(L"", url, cancel, {}, UpdateMode::LauncherOnly);
  WriteConsoleLine(result.launcherUpdateStarted ? L"Launcher update started."
                                                : L"The launcher is up to date.",
                   StdStream::Output);
  return 0;
}

int RunApplyLauncherUpdate(const wchar_t* const* argv, bool reopen) {
  if (!IsDigestText(std::wstring_view(argv[4])) || !IsDigestText(std::wstring_view(argv[5]))) {
    ThrowError("Invalid launcher update hash.");
  }
  const uint32_t processId = ParseProcessId(argv[3]);
  ApplyLauncherUpdate(argv[2], processId, ToUtf8(argv[4]), ToUtf8(argv[5]), reopen);
  return 0;
}

int RunPlay(int argc, const wchar_t* const* argv) {
  if (argc == 4 && !Is(argv[3], L"--single-player")) ThrowError("Unknown game launch option.");
  UniqueHandle game = LaunchGame(argv[2], argc == 4);
  WaitForProcess(game, WaitWithoutLimit);
  const uint32_t code = ProcessExitCode(game);
  game.reset();
  if (code == 0) return 0;
  WriteConsoleLine(GameExitMessage(code), StdStream::Error);
  return static_cast<int>(code);
}

}  // namespace

uint32_t ParseProcessId(std::wstring_view text) {
  constexpr char message[] = "Invalid launcher update process ID.";
  if (text.empty() || text.size() > 10) ThrowError(message);
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') ThrowError(message);
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (value < 1 || value > 4294967295ULL) ThrowError(message);
  return static_cast<uint32_t>(value);
}

int RunCommandLine(int argc, const wchar_t* const* argv) {
  const bool reopen = argc == 7 && Is(argv[1], L"--apply-launcher-update") && Is(argv[6], L"reopen");
  try {
    if (Is(argv[1], L"--sync") && (argc == 3 || argc == 4)) return RunSync(argc, argv);
    if (Is(argv[1], L"--check-launcher") && (argc == 2 || argc == 3)) return RunCheckLauncher(argc, argv);
    if (Is(argv[1], L"--apply-launcher-update") && argc == 7 &&
        (Is(argv[6], L"reopen") || Is(argv[6], L"quiet"))) {
      return RunApplyLauncherUpdate(argv, reopen);
    }
    if (Is(argv[1], L"--clean-launcher-update") && argc == 4) {
      CleanLauncherUpdate(argv[2], ParseProcessId(argv[3]));
      return 0;
    }
    if (Is(argv[1], L"--play") && (argc == 3 || argc == 4)) return RunPlay(argc, argv);
  } catch (const std::exception& error) {
    const std::wstring text = DescribeError(error);
    if (reopen) {
      ShowErrorBox(LauncherUpdateCaption, text);
    } else {
      WriteConsoleLine(text, StdStream::Error);
    }
    return 1;
  }
  WriteConsoleLine(UsageText, StdStream::Error);
  return 2;
}

}  // namespace vexa
