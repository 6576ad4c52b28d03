// The command-line grammar: mode words, argument counts, test URLs, digests and process ids.
// Input: UTF-16LE code units, split into arguments at U+0000 (fuzz/fuzz_support.h).
// Properties: only the four documented messages; every mode carries exactly the arguments it
// was given, checked; ParseProcessId accepts exactly the texts of 1 to 10 ASCII digits whose
// value is 1 to 4294967295, with that value; with --sync's --verify taken, only the lines that
// end in it read otherwise.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_grammar.h"
#include "core/constants.h"
#include "core/digest_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace vexa;

// Compares the whole text, so rewording a message in the grammar fails this target until the list
// here follows.
bool IsGrammarMessage(std::string_view message) {
  return message == "The test download URL must use loopback." || message == "Invalid launcher update hash." ||
         message == "Invalid launcher update process ID." || message == "Unknown game launch option.";
}

// The value of 1 to 10 ASCII digits, or none.
std::optional<uint64_t> DigitsValue(std::wstring_view text) {
  // Ten digits reach at most 9999999999, so the 64-bit sum cannot overflow, and a value above the
  // 32-bit limit stays visible to the caller's range check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    // "42" gives 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42. Leading zeros count as digits but add
    // nothing.
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  return value;
}

// Holds ParseProcessId against a second, independent calculation. "4294967296" has a DigitsValue
// but is out of range, so it must be refused; an exception of another type is not caught here.
void CheckProcessId(std::wstring_view text) {
  const std::optional<uint64_t> value = DigitsValue(text);
  const bool valid = value && *value >= 1 && *value <= 4294967295u;
  try {
    const uint32_t id = ParseProcessId(text);
    // valid is true only when value holds a number, so it must be tested before the dereference.
    VEXA_CHECK(valid && id == *value);
  } catch (const std::runtime_error& error) {
    VEXA_CHECK(!valid && std::string_view(error.what()) == "Invalid launcher update process ID.");
  }
}

// index is the place of the optional URL: 3 after --sync and its folder, 2 after --check-launcher.
// A given URL must arrive unchanged, a missing one becomes the default.
void CheckReleaseUrl(const Command& command, std::span<const std::wstring_view> arguments, size_t index) {
  if (arguments.size() > index) {
    VEXA_CHECK(command.releaseUrl == arguments[index]);
    VEXA_CHECK(command.releaseUrl.starts_with(L"http://127.0.0.1:"));
  } else {
    VEXA_CHECK(command.releaseUrl == DefaultReleaseUrl);
  }
}

// A grammar that takes --sync's --verify (a launcher with the fast check) reads a line ending in
// the switch after --sync's arguments as that --sync with verify set, and every other line exactly
// as the plain grammar read it (plain: its result, or null when it raised plainError).
void CheckVerifySwitch(std::span<const std::wstring_view> arguments, const Command* plain, std::string_view plainError) {
  const size_t count = arguments.size();
  const bool switched = count >= 2 && arguments[1] == L"--sync" && (count == 4 || count == 5) &&
                        arguments[count - 1] == VerifySwitch;
  Command command;
  try {
    command = ParseCommandLine(arguments, GrammarOptions{.verify = true});
  } catch (const std::runtime_error& error) {
    VEXA_CHECK(IsGrammarMessage(error.what()));
    if (!switched) VEXA_CHECK(plain == nullptr && plainError == error.what());
    return;
  }
  if (!switched) {
    VEXA_CHECK(plain != nullptr);
    VEXA_CHECK(command.mode == plain->mode && command.path == plain->path && command.releaseUrl == plain->releaseUrl &&
               command.processId == plain->processId && command.oldDigest == plain->oldDigest &&
               command.newDigest == plain->newDigest && command.singlePlayer == plain->singlePlayer &&
               command.reopen == plain->reopen && !command.verify);
    return;
  }
  VEXA_CHECK(command.mode == CommandMode::Sync && command.verify && command.path == arguments[2]);
  CheckReleaseUrl(command, arguments.first(count - 1), 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  CheckProcessId(fuzz::WideUnits(input));

  const std::vector<std::wstring> words = fuzz::CommandArguments(input);
  const std::vector<std::wstring_view> arguments(words.begin(), words.end());
  Command command;
  try {
    command = ParseCommandLine(arguments);
  } catch (const std::runtime_error& error) {
    VEXA_CHECK(IsGrammarMessage(error.what()));
    CheckVerifySwitch(arguments, nullptr, error.what());
    return 0;
  }
  const size_t count = arguments.size();
  const std::wstring_view word = count >= 2 ? arguments[1] : std::wstring_view();
  VEXA_CHECK(command.reopen == (command.mode == CommandMode::ApplyLauncherUpdate && ReportsInUpdateBox(arguments)));
  switch (command.mode) {
    case CommandMode::Usage:
      break;
    case CommandMode::Sync:
      VEXA_CHECK(word == L"--sync" && (count == 3 || count == 4) && command.path == arguments[2]);
      CheckReleaseUrl(command, arguments, 3);
      break;
    case CommandMode::CheckLauncher:
      VEXA_CHECK(word == L"--check-launcher" && (count == 2 || count == 3) && command.path.empty());
      CheckReleaseUrl(command, arguments, 2);
      break;
    case CommandMode::ApplyLauncherUpdate:
      VEXA_CHECK(word == L"--apply-launcher-update" && count == 7 && command.path == arguments[2]);
      VEXA_CHECK(arguments[6] == (command.reopen ? L"reopen" : L"quiet"));
      VEXA_CHECK(IsDigestText(command.oldDigest) && IsDigestText(command.newDigest));
      VEXA_CHECK(std::wstring(command.oldDigest.begin(), command.oldDigest.end()) == arguments[4]);
      VEXA_CHECK(std::wstring(command.newDigest.begin(), command.newDigest.end()) == arguments[5]);
      VEXA_CHECK(command.processId == DigitsValue(arguments[3]));
      break;
    case CommandMode::CleanLauncherUpdate:
      VEXA_CHECK(word == L"--clean-launcher-update" && count == 4 && command.path == arguments[2]);
      VEXA_CHECK(command.processId == DigitsValue(arguments[3]));
      break;
    case CommandMode::Play:
      VEXA_CHECK(word == L"--play" && (count == 3 || count == 4) && command.path == arguments[2]);
      VEXA_CHECK(command.singlePlayer == (count == 4));
      if (count == 4) VEXA_CHECK(arguments[3] == L"--single-player");
      break;
  }
  // Usage exactly when no mode word matches with its count.
  const bool known = (word == L"--sync" && (count == 3 || count == 4)) ||
                     (word == L"--check-launcher" && (count == 2 || count == 3)) ||
                     (word == L"--apply-launcher-update" && count == 7 &&
                      (arguments[6] == L"reopen" || arguments[6] == L"quiet")) ||
                     (word == L"--clean-launcher-update" && count == 4) ||
                     (word == L"--play" && (count == 3 || count == 4));
  VEXA_CHECK(known == (command.mode != CommandMode::Usage));
  VEXA_CHECK(!command.verify);
  CheckVerifySwitch(arguments, &command, {});
  return 0;
}
