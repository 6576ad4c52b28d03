// The command-line grammar and the program's answers to a wrong or a help command line.
#include "tools/publish/commands/command_line.h"

#include <limits>

#include <gtest/gtest.h>

#include "publish_test_support.h"

namespace vexa::publish {
namespace {

// The flag beside each option says whether it takes a value, not whether it is required: several
// tests below leave out "name" and still parse.
const CommandSpec Spec{"try", {"first", "second"}, {{"name", true}, {"flag", false}, {"count", true}}, "help text\n"};

TEST(CommandLine, OptionsTakeTheirValueEitherWayAndPositionalsKeepTheirOrder) {
  // Everything after the bare "--" is positional, so "--two" is kept as the second one and not
  // refused as an unknown option.
  const ParsedCommand parsed = ParseCommand(Spec, {"one", "--name", "a b", "--flag", "--count=7", "--", "--two"});
  EXPECT_EQ(parsed.positionals, (std::vector<std::string>{"one", "--two"}));
  EXPECT_EQ(parsed.Value("name"), "a b");
  EXPECT_TRUE(parsed.Flag("flag"));
  EXPECT_EQ(parsed.Number("count", 1, 10), 7u);
  EXPECT_FALSE(parsed.help);
}

TEST(CommandLine, HelpNeedsNoPositionals) {
  EXPECT_TRUE(ParseCommand(Spec, {"--help"}).help);
  // Asking for help lifts the count of positionals, whether none or too few are given; without it
  // "one" alone would be a usage error.
  EXPECT_TRUE(ParseCommand(Spec, {"one", "-h"}).help);
}

TEST(CommandLine, WrongCommandLinesAreUsageErrorsThatSayWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each line has a single fault, so the expected message does not depend on which check comes
  // first. The last case shows that the two ways of giving a value count as the same option.
  for (const Case& c : {
           Case{{"one"}, "expected: vexa-publish try <first> <second>"},
           Case{{"one", "two", "three"}, "expected: vexa-publish try <first> <second>"},
           Case{{"one", "two", "--other"}, "unknown option --other"},
           Case{{"one", "two", "-x"}, "unknown option -x"},
           Case{{"one", "two", "--name"}, "--name needs a value"},
           Case{{"one", "two", "--flag=yes"}, "--flag takes no value"},
           Case{{"one", "two", "--name", "a", "--name=b"}, "--name is given twice"},
       }) {
    SCOPED_TRACE(c.message);
    try {
      ParseCommand(Spec, c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(CommandLine, NumbersAreWholeAndInRange) {
  // 0 and 11 lie just outside the range of 1 to 10. The twenty nines exceed what 64 bits hold and
  // must be refused, not wrapped round into a number that might fit.
  for (const std::string text : {"0", "11", "-1", "1.5", "", "x", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    // Parsing stands outside the expectation on purpose: it takes the value as plain text, even
    // "-1" with its leading dash, and only Number judges it.
    const ParsedCommand parsed = ParseCommand(Spec, {"a", "b", "--count", text});
    EXPECT_THROW(parsed.Number("count", 1, 10), UsageError);
  }
  // An option that is not given is no error for Number, which returns nullopt; a bad value throws.
  // Callers can therefore tell the two apart.
  EXPECT_EQ(ParseCommand(Spec, {"a", "b"}).Number("count", 1, 10), std::nullopt);
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  // The largest 64-bit value, 2^64 - 1, is accepted when the range reaches that far, and the next
  // number up is refused.
  EXPECT_EQ(ParseCommand(Spec, {"a", "b", "--count", "18446744073709551615"}).Number("count", 0, most), most);
  EXPECT_THROW(ParseCommand(Spec, {"a", "b", "--count", "18446744073709551616"}).Number("count", 0, most), UsageError);
  EXPECT_THROW(ParseCommand(Spec, {"a", "b"}).Required("name"), UsageError);
}

// A wrong command line exits with 2, which keeps it apart from the 1 of a build that was
// understood but refused; help and version exit with 0.
TEST(PublishCommandLine, ExitCodesForHelpVersionAndWrongLines) {
  using test::Publish;
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string expectedOut;
    std::string expectedErr;
  };
  // In the last case the missing serial is expected as a usage error with code 2, although a
  // missing game folder would give 1: the command line is judged before the folders are looked at.
  for (const Case& c : {
           Case{{}, 2, "", "usage: vexa-publish <command>"},
           Case{{"--help"}, 0, "usage: vexa-publish <command>", ""},
           Case{{"--version"}, 0, "vexa-publish 1.1.1", ""},
           Case{{"frobnicate"}, 2, "", "unknown command frobnicate"},
           Case{{"build", "--help"}, 0, "usage: vexa-publish build <game folder> <release folder>", ""},
           Case{{"help", "verify"}, 0, "usage: vexa-publish verify", ""},
           Case{{"sign", "folder"}, 2, "", "vexa-publish sign: --key is required\n(see: vexa-publish sign --help)"},
           Case{{"keygen"}, 2, "", "expected: vexa-publish keygen <private key file>"},
           Case{{"build", "a", "b", "--version", "1", "--launcher", "l", "--launcher-version", "1.1.1"},
                2, "", "give --previous <release folder or URL> (the release players have now), or --serial <n>"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const test::RunResult result = Publish(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Searched for as a part of the output, so the rest of a help text can change without touching
    // these cases.
    EXPECT_NE(result.out.find(c.expectedOut), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.expectedErr), std::string::npos) << result.err;
  }
}

// What build's help says of the serial is what build takes (Build.TheSerialIsOneAbove...): with
// --previous any number above the previous release's, one above it when none is given.
TEST(PublishCommandLine, TheBuildHelpSaysWhichSerialsBuildTakes) {
  const test::RunResult help = test::Publish({"build", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Matched with its line breaks and indentation, so wrapping the help differently needs the same
  // edit here. If the serial rule changes, the help, this text and the build test have to change
  // together.
  EXPECT_NE(help.out.find("  --previous <folder|URL>   the release players have now: the new serial is one above\n"
                          "                            its serial unless --serial says otherwise, and the changes and\n"
                          "                            download size are printed\n"
                          "  --serial <N>              the new release's serial: required for the first release; with\n"
                          "                            --previous, any number above the previous release's serial\n"),
            std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace vexa::publish
