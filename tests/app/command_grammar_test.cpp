// The command-line grammar on its own: the mode and the checked arguments of an argument vector,
// and the first error in checking order. Running the modes is command_line_test.cpp.
#include "app/command_grammar.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/text.h"

namespace vexa {
namespace {

// The messages are written out here rather than taken from the launcher's code, so a change of
// wording there fails the rows that expect them.
constexpr char BadUrl[] = "The test download URL must use loopback.";
constexpr char BadHash[] = "Invalid launcher update hash.";
constexpr char BadId[] = "Invalid launcher update process ID.";
constexpr char BadOption[] = "Unknown game launch option.";

const std::wstring Digest(64, L'a');
// Ends in "000f" where Digest ends in "aaaa", so the four characters Judge prints of each digest
// show whether the old and the new one were swapped.
const std::wstring OtherDigest = std::wstring(63, L'0') + L"f";

// "error: message" for a raised error, else the mode and every field it sets.
std::string Judge(std::vector<std::wstring> words, const GrammarOptions& options = {}) {
  words.insert(words.begin(), L"VEXA-Launcher.exe");
  const std::vector<std::wstring_view> arguments(words.begin(), words.end());
  Command command;
  try {
    command = ParseCommandLine(arguments, options);
  } catch (const std::runtime_error& error) {
    return std::string("error: ") + error.what();
  }
  switch (command.mode) {
    case CommandMode::Usage: return "usage";
    case CommandMode::Sync:
      return "sync " + ToUtf8(command.path) + " " + ToUtf8(command.releaseUrl) + (command.verify ? " verify" : "");
    case CommandMode::CheckLauncher: return "check " + ToUtf8(command.releaseUrl);
    case CommandMode::ApplyLauncherUpdate:
      return "apply " + ToUtf8(command.path) + " " + std::to_string(command.processId) + " " +
             command.oldDigest.substr(60) + " " + command.newDigest.substr(60) + (command.reopen ? " reopen" : " quiet");
    case CommandMode::CleanLauncherUpdate: return "clean " + ToUtf8(command.path) + " " + std::to_string(command.processId);
    case CommandMode::Play: return "play " + ToUtf8(command.path) + (command.singlePlayer ? " single" : " coop");
  }
  return "?";
}

// Taken from the constant, so the rows without a test URL still hold when the default address
// changes.
std::string Default() { return ToUtf8(DefaultReleaseUrl); }

// One table row: Judge runs on words, and its text must equal expected in full, which checks the
// mode and its fields, or the error, in one comparison.
struct GrammarCase {
  const char* name;
  std::vector<std::wstring> words;  // after the program path
  std::string expected;
};

// googletest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct. It has to stay in the namespace of GrammarCase.
void PrintTo(const GrammarCase& c, std::ostream* out) { *out << c.name; }

class CommandGrammarTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(CommandGrammarTest, ModeFieldsAndFirstError) { EXPECT_EQ(Judge(GetParam().words), GetParam().expected); }

// Row names become parts of test names, so they must be unique and free of spaces and punctuation.
// Some rows fix the order of the checks: ApplyHashBeforeId has both the process ID 0 and the
// digest "g" and expects the hash message, so digests are judged before the ID. A wrong word count
// or a last word such as "Reopen" gives usage, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandGrammarTest,
    testing::Values(
        GrammarCase{"NoArguments", {}, "usage"},
        GrammarCase{"UnknownWord", {L"--bogus"}, "usage"},
        GrammarCase{"CapitalWord", {L"--SYNC", L"f"}, "usage"},
        GrammarCase{"SyncAlone", {L"--sync"}, "usage"},
        GrammarCase{"SyncThreeMore", {L"--sync", L"f", L"http://127.0.0.1:1/", L"x"}, "usage"},
        GrammarCase{"Sync", {L"--sync", L"C:\\G"}, "sync C:\\G " + Default()},
        GrammarCase{"SyncTestUrl", {L"--sync", L"C:\\G", L"http://127.0.0.1:8080/v/"}, "sync C:\\G http://127.0.0.1:8080/v/"},
        GrammarCase{"SyncBarePrefix", {L"--sync", L"f", L"http://127.0.0.1:"}, "sync f http://127.0.0.1:"},
        GrammarCase{"SyncHostByName", {L"--sync", L"f", L"http://localhost:80/"}, std::string("error: ") + BadUrl},
        GrammarCase{"SyncPrefixInCapitals", {L"--sync", L"f", L"HTTP://127.0.0.1:80/"}, std::string("error: ") + BadUrl},
        GrammarCase{"SyncPrefixCut", {L"--sync", L"f", L"http://127.0.0.1"}, std::string("error: ") + BadUrl},
        GrammarCase{"CheckLauncher", {L"--check-launcher"}, "check " + Default()},
        GrammarCase{"CheckLauncherHttps", {L"--check-launcher", L"https://127.0.0.1:1/"}, std::string("error: ") + BadUrl},
        GrammarCase{"CheckLauncherTwoMore", {L"--check-launcher", L"a", L"b"}, "usage"},
        GrammarCase{"Apply", {L"--apply-launcher-update", L"C:\\L.exe", L"42", Digest, OtherDigest, L"quiet"},
                    "apply C:\\L.exe 42 aaaa 000f quiet"},
        GrammarCase{"ApplyReopen", {L"--apply-launcher-update", L"C:\\L.exe", L"0000000001", Digest, Digest, L"reopen"},
                    "apply C:\\L.exe 1 aaaa aaaa reopen"},
        GrammarCase{"ApplyCapitalReopen", {L"--apply-launcher-update", L"L", L"1", Digest, Digest, L"Reopen"}, "usage"},
        GrammarCase{"ApplySixArguments", {L"--apply-launcher-update", L"L", L"1", Digest, Digest}, "usage"},
        GrammarCase{"ApplyUpperCaseDigest", {L"--apply-launcher-update", L"L", L"1", std::wstring(64, L'A'), Digest, L"quiet"},
                    std::string("error: ") + BadHash},
        GrammarCase{"ApplyShortDigest", {L"--apply-launcher-update", L"L", L"1", Digest, Digest.substr(1), L"quiet"},
                    std::string("error: ") + BadHash},
        GrammarCase{"ApplyHashBeforeId", {L"--apply-launcher-update", L"L", L"0", Digest, L"g", L"reopen"},
                    std::string("error: ") + BadHash},
        GrammarCase{"ApplyBadId", {L"--apply-launcher-update", L"L", L"0", Digest, Digest, L"quiet"},
                    std::string("error: ") + BadId},
        GrammarCase{"Clean", {L"--clean-launcher-update", L"C:\\U", L"4294967295"}, "clean C:\\U 4294967295"},
        GrammarCase{"CleanBadId", {L"--clean-launcher-update", L"C:\\U", L"4294967296"}, std::string("error: ") + BadId},
        GrammarCase{"CleanCountThree", {L"--clean-launcher-update", L"C:\\U"}, "usage"},
        GrammarCase{"LauncherUpdatedIsNotAMode", {L"--launcher-updated", L"C:\\U", L"1"}, "usage"},
        GrammarCase{"Play", {L"--play", L"C:\\G"}, "play C:\\G coop"},
        GrammarCase{"PlaySingle", {L"--play", L"C:\\G", L"--single-player"}, "play C:\\G single"},
        GrammarCase{"PlaySingleHyphen", {L"--play", L"C:\\G", L"-single-player"}, std::string("error: ") + BadOption},
        GrammarCase{"PlayAlone", {L"--play"}, "usage"}),
    [](const testing::TestParamInfo<GrammarCase>& info) { return std::string(info.param.name); });

// --verify: only a launcher with the fast check takes it, and only last on a --sync line; without
// it every line reads as it always did.
TEST(CommandGrammar, VerifyIsASyncSwitchOfTheFastCheckOnly) {
  struct Case {
    std::vector<std::wstring> words;
    std::string plain, withFastCheck;
  };
  const std::string url = "http://127.0.0.1:8080/v/";
  const std::wstring wideUrl = ToWide(url);
  const std::vector<Case> cases = {
      {{L"--sync", L"C:\\G", L"--verify"}, std::string("error: ") + BadUrl, "sync C:\\G " + Default() + " verify"},
      {{L"--sync", L"C:\\G", wideUrl, L"--verify"}, "usage", "sync C:\\G " + url + " verify"},
      {{L"--sync", L"C:\\G", wideUrl}, "sync C:\\G " + url, "sync C:\\G " + url},
      {{L"--sync", L"C:\\G"}, "sync C:\\G " + Default(), "sync C:\\G " + Default()},
      {{L"--sync", L"--verify"}, "sync --verify " + Default(), "sync --verify " + Default()},  // a folder
      {{L"--sync", L"C:\\G", L"--verify", wideUrl}, "usage", "usage"},
      {{L"--sync", L"C:\\G", wideUrl, L"--verify", L"--verify"}, "usage", "usage"},
      {{L"--sync", L"C:\\G", L"--VERIFY"}, std::string("error: ") + BadUrl, std::string("error: ") + BadUrl},
      {{L"--sync", L"C:\\G", L"http://localhost:1/", L"--verify"}, "usage", std::string("error: ") + BadUrl},
      {{L"--sync", L"--verify", L"--verify"}, std::string("error: ") + BadUrl, "sync --verify " + Default() + " verify"},
      {{L"--play", L"C:\\G", L"--verify"}, std::string("error: ") + BadOption, std::string("error: ") + BadOption},
      {{L"--check-launcher", L"--verify"}, std::string("error: ") + BadUrl, std::string("error: ") + BadUrl},
      {{L"--verify"}, "usage", "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.words.back()) + " after " + std::to_string(c.words.size() - 1) + " words");
    EXPECT_EQ(Judge(c.words), c.plain);
    EXPECT_EQ(Judge(c.words, GrammarOptions{.verify = true}), c.withFastCheck);
  }
}

// The words "0" and "bad" would be refused by the parser, yet the first line expects true. The
// answer rests on the word count, the mode word and the last word, so it is available even when
// the other arguments are the very thing to be reported. Each false line changes one of those
// three.
TEST(CommandGrammar, OnlyASevenWordReopenHandoffReportsInTheUpdateBox) {
  // The parameter names the vector type, so each line below can pass a plain braced list.
  const auto reports = [](std::vector<std::wstring_view> words) { return ReportsInUpdateBox(words); };
  EXPECT_TRUE(reports({L"x", L"--apply-launcher-update", L"L", L"0", L"bad", L"bad", L"reopen"}));
  EXPECT_FALSE(reports({L"x", L"--apply-launcher-update", L"L", L"0", L"bad", L"bad", L"quiet"}));
  EXPECT_FALSE(reports({L"x", L"--apply-launcher-update", L"L", L"0", L"bad", L"reopen"}));
  EXPECT_FALSE(reports({L"x", L"--clean-launcher-update", L"L", L"0", L"bad", L"bad", L"reopen"}));
}

// The upper end is 4294967295, the largest 32-bit value. Zero is refused however many digits it is
// written with.
TEST(ParseProcessId, TheWholeRangeInOneToTenDigits) {
  EXPECT_EQ(ParseProcessId(L"4294967295"), 4294967295u);
  EXPECT_EQ(ParseProcessId(L"0000000001"), 1u);
  for (const std::wstring id : {L"0", L"0000000000", L"4294967296", L"00000000001", L"", L"+1", L"1 ", L"\uFF11"}) {
    EXPECT_THROW(ParseProcessId(id), std::runtime_error);
  }
}

}  // namespace
}  // namespace vexa
