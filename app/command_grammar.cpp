/*
 * Turns an argument vector into a checked Command. ParseCommandLine takes a permitted trailing
 * verify switch off the line, then chooses the mode from the mode word and the argument count
 * together; a pair that fits no branch leaves the default Usage mode, while a bad value inside a
 * matching branch raises. ReportsInUpdateBox reads the raw arguments on its own, so its answer
 * does not depend on parsing succeeding.
 */
#include "app/command_grammar.h"

#include "core/constants.h"
#include "core/digest_text.h"
#include "core/errors.h"

namespace vexa {
namespace {

constexpr std::wstring_view LoopbackPrefix = L"http://127.0.0.1:";

// The optional test URL at index, or the built-in release server.
std::wstring ReleaseUrlArgument(std::span<const std::wstring_view> arguments, size_t index) {
  if (arguments.size() <= index) return DefaultReleaseUrl;
  const std::wstring_view url = arguments[index];
  // An argument that is present but empty also lacks the prefix, so it raises instead of selecting
  // the default.
  if (!url.starts_with(LoopbackPrefix)) ThrowError("The test download URL must use loopback.");
  return std::wstring(url);
}

// Digests are lower-case hex once checked, so a unit-by-unit narrowing is exact.
std::string NarrowDigest(std::wstring_view digest) {
  std::string narrow;
  narrow.reserve(digest.size());
  for (const wchar_t c : digest) narrow += static_cast<char>(c);
  return narrow;
}

}  // namespace

bool ReportsInUpdateBox(std::span<const std::wstring_view> arguments) {
  // The size test comes first, so a shorter vector is never indexed.
  return arguments.size() == 7 && arguments[1] == L"--apply-launcher-update" && arguments[6] == L"reopen";
}

Command ParseCommandLine(std::span<const std::wstring_view> arguments, const GrammarOptions& options) {
  Command command;
  if (arguments.size() < 2) return command;
  const std::wstring_view word = arguments[1];
  // For "--sync folder --verify" the count drops from 4 to 3, so index 3 is absent and the default
  // URL applies. With the option off, the switch stays at index 3 and fails the loopback check.
  if (word == L"--sync" && options.verify && (arguments.size() == 4 || arguments.size() == 5) &&
      arguments.back() == VerifySwitch) {
    // The switch comes off the line; the rest is read as --sync always reads it.
    command.verify = true;
    arguments = arguments.first(arguments.size() - 1);
  }
  const size_t count = arguments.size();

  if (word == L"--sync" && (count == 3 || count == 4)) {
    command.releaseUrl = ReleaseUrlArgument(arguments, 3);
    command.path = arguments[2];
    command.mode = CommandMode::Sync;
  } else if (word == L"--check-launcher" && (count == 2 || count == 3)) {
    command.releaseUrl = ReleaseUrlArgument(arguments, 2);
    command.mode = CommandMode::CheckLauncher;
  } else if (word == L"--apply-launcher-update" && count == 7 &&
             (arguments[6] == L"reopen" || arguments[6] == L"quiet")) {
    // Checking both digests here is also what makes NarrowDigest's casts exact.
    if (!IsDigestText(arguments[4]) || !IsDigestText(arguments[5])) ThrowError("Invalid launcher update hash.");
    command.processId = ParseProcessId(arguments[3]);
    command.path = arguments[2];
    command.oldDigest = NarrowDigest(arguments[4]);
    command.newDigest = NarrowDigest(arguments[5]);
    command.reopen = arguments[6] == L"reopen";
    command.mode = CommandMode::ApplyLauncherUpdate;
  } else if (word == L"--clean-launcher-update" && count == 4) {
    command.processId = ParseProcessId(arguments[3]);
    command.path = arguments[2];
    command.mode = CommandMode::CleanLauncherUpdate;
  } else if (word == L"--play" && (count == 3 || count == 4)) {
    if (count == 4 && arguments[3] != L"--single-player") ThrowError("Unknown game launch option.");
    command.path = arguments[2];
    // The count is enough, because any other fourth argument was refused above.
    command.singlePlayer = count == 4;
    command.mode = CommandMode::Play;
  }
  return command;
}

uint32_t ParseProcessId(std::wstring_view text) {
  constexpr char message[] = "Invalid launcher update process ID.";
  // Ten digits keep the value below 10^10, so the 64-bit sum cannot overflow. Leading zeros count
  // towards the length.
  if (text.empty() || text.size() > 10) ThrowError(message);
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') ThrowError(message);
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 passes the loop and is refused here, as is 0.
  if (value < 1 || value > 4294967295ULL) ThrowError(message);
  return static_cast<uint32_t>(value);
}

}  // namespace vexa
