// The command-line grammar of the real launcher executable: exact output bytes and exit codes.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "tests/support/child_process.h"
#include "tests/support/message_box.h"

namespace vexa {
namespace {

using test::ChildResult;
using test::LauncherPath;
using test::RunChild;

// The whole of standard error is compared with this text, so the closing CR LF is part of what is
// checked.
const std::string Usage =
    "Usage: VEXA-Launcher.exe --check-launcher, --sync <folder>, or --play <folder> [--single-player]\r\n";
// Passes the digest check, so in the cases that use it another argument decides the outcome.
const std::wstring GoodDigest(64, L'a');

struct Case {
  const char* name;
  std::vector<std::wstring> arguments;
  uint32_t exitCode;
  std::string err;
};

// Runs the real executable once and checks all it leaves behind. Standard output must stay empty
// in every case, since both the usage text and the errors belong on standard error.
void ExpectRun(const Case& c) {
  SCOPED_TRACE(c.name);
  const ChildResult result = RunChild(LauncherPath(), c.arguments);
  // A failed ASSERT leaves this function but not its caller, so a loop over cases goes on with the
  // next one. The checks below would mean nothing for a child that did not finish.
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
}

// A command line of an unknown shape exits with 2, while a known shape with a refused value exits
// with 1. The rows with "Reopen" and "QUIET" also carry the bad digests "x" and "y" and still
// expect usage, so the last word is judged before the digests.
TEST(CommandLine, UnknownWordsAndCountsPrintUsage) {
  const std::vector<Case> cases = {
      {"unknown word", {L"--bogus"}, 2, Usage},
      {"sync alone", {L"--sync"}, 2, Usage},
      {"sync with three more", {L"--sync", L"a", L"http://127.0.0.1:1/", L"x"}, 2, Usage},
      {"mode word in capitals", {L"--SYNC", L"folder"}, 2, Usage},
      {"play alone", {L"--play"}, 2, Usage},
      {"check-launcher with two more", {L"--check-launcher", L"a", L"b"}, 2, Usage},
      {"launcher-updated with count 3", {L"--launcher-updated", L"a"}, 2, Usage},
      {"clean with count 3", {L"--clean-launcher-update", L"a"}, 2, Usage},
      {"apply with six arguments", {L"--apply-launcher-update", L"a", L"1", GoodDigest, GoodDigest}, 2, Usage},
      {"apply with Reopen", {L"--apply-launcher-update", L"a", L"1", L"x", L"y", L"Reopen"}, 2, Usage},
      {"apply with QUIET", {L"--apply-launcher-update", L"a", L"1", L"x", L"y", L"QUIET"}, 2, Usage},
  };
  for (const Case& c : cases) ExpectRun(c);
}

// Only a launcher built with the fast check takes --sync's --verify: this one reads it as ever, as
// a test URL or as one argument too many.
TEST(CommandLine, TheVerifySwitchIsRefusedAsEver) {
  ExpectRun({"verify as the URL", {L"--sync", L"C:\\Games\\SA", L"--verify"}, 1,
             "The test download URL must use loopback.\r\n"});
  ExpectRun({"verify after the URL", {L"--sync", L"C:\\Games\\SA", L"http://127.0.0.1:1/vexa/", L"--verify"}, 2, Usage});
}

TEST(CommandLine, TestUrlMustUseLoopback) {
  const std::string message = "The test download URL must use loopback.\r\n";
  const std::vector<Case> cases = {
      {"host by name", {L"--check-launcher", L"http://localhost:8080/vexa/"}, 1, message},
      {"https", {L"--check-launcher", L"https://127.0.0.1:8443/vexa/"}, 1, message},
      {"other address", {L"--sync", L"C:\\Games\\SA", L"http://127.0.0.2:80/vexa/"}, 1, message},
      {"prefix in capitals", {L"--sync", L"C:\\Games\\SA", L"HTTP://127.0.0.1:80/vexa/"}, 1, message},
      {"no port colon", {L"--sync", L"C:\\Games\\SA", L"http://127.0.0.1/vexa/"}, 1, message},
  };
  for (const Case& c : cases) ExpectRun(c);
}

// The mode word and the word count fit here, so the answer is an error with exit code 1 and not
// the usage text with 2.
TEST(CommandLine, LaunchOptionMustBeSinglePlayer) {
  const std::string message = "Unknown game launch option.\r\n";
  ExpectRun({"single hyphen", {L"--play", L"C:\\Games\\SA", L"-single-player"}, 1, message});
  ExpectRun({"other word", {L"--play", L"C:\\Games\\SA", L"--coop"}, 1, message});
}

// The last case has two faults, the process ID 0 and the digest "g". Getting the hash message for
// it proves the order of the checks.
TEST(CommandLine, ApplyRefusesBadDigestsBeforeLookingAtTheProcessId) {
  const std::string message = "Invalid launcher update hash.\r\n";
  // 64 characters with a single capital at the end: the length is right, so only the letter case
  // can refuse it.
  const std::wstring upper = std::wstring(63, L'a') + L"A";
  const std::wstring short63(63, L'a');
  const std::vector<Case> cases = {
      {"upper-case old digest", {L"--apply-launcher-update", L"C:\\L.exe", L"1", upper, GoodDigest, L"quiet"}, 1, message},
      {"63-character new digest", {L"--apply-launcher-update", L"C:\\L.exe", L"1", GoodDigest, short63, L"quiet"}, 1, message},
      {"bad process id too", {L"--apply-launcher-update", L"C:\\L.exe", L"0", GoodDigest, L"g", L"quiet"}, 1, message},
  };
  for (const Case& c : cases) ExpectRun(c);
}

// Both modes that take a process ID must refuse the same texts. The empty ID has to reach the
// child as an argument of its own; if it were lost on the way, the count would be one short and
// usage would come out instead.
TEST(CommandLine, BadProcessIdsAreRefused) {
  const std::string message = "Invalid launcher update process ID.\r\n";
  for (const std::wstring id : {L"0", L"4294967296", L"12345678901", L"", L"12a4"}) {
    // The IDs are plain ASCII, so narrowing each wide character to a char loses nothing.
    SCOPED_TRACE(std::string(id.begin(), id.end()));
    ExpectRun({"clean", {L"--clean-launcher-update", L"C:\\x", id}, 1, message});
    ExpectRun({"apply", {L"--apply-launcher-update", L"C:\\L.exe", id, GoodDigest, GoodDigest, L"quiet"}, 1, message});
  }
}

TEST(ParseProcessId, AcceptsTheWholeRangeAndLeadingZeros) {
  EXPECT_EQ(ParseProcessId(L"4294967295"), 4294967295u);
  EXPECT_EQ(ParseProcessId(L"0000000001"), 1u);
  EXPECT_EQ(ParseProcessId(L"7"), 7u);
  // 99999999999 fails twice over, with eleven digits and a value above 32 bits. The signs and
  // spaces show that nothing is skipped or trimmed before the digits.
  for (const std::wstring id : {L"0", L"0000000000", L"4294967296", L"99999999999", L"", L"+1", L" 1", L"1 "}) {
    EXPECT_THROW(ParseProcessId(id), std::runtime_error);
  }
}

// With "reopen" a failure is shown in a message box, not written to standard error.
TEST(CommandLine, ReopenRoutesErrorsToTheUpdateMessageBox) {
  // The box must be awaited on a second thread: RunChild returns with the exit code, so after the
  // child has ended, and an open message box keeps the child from ending. The async policy
  // matters, because a deferred task would not start until get(), which comes after RunChild.
  auto box = std::async(std::launch::async, [] { return test::TakeMessageBox(L"VEXA Launcher update"); });
  const ChildResult result = RunChild(
      LauncherPath(), {L"--apply-launcher-update", L"C:\\L.exe", L"1", std::wstring(64, L'F'), GoodDigest, L"reopen"});
  const auto text = box.get();
  ASSERT_TRUE(text.has_value()) << "no message box appeared";
  EXPECT_EQ(*text, L"Invalid launcher update hash.");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

// Both digests are good here, so the checks reach the process ID. The box shows the bare sentence,
// without the CR LF that closes it on standard error.
TEST(CommandLine, ReopenRoutesProcessIdErrorsToTheMessageBox) {
  auto box = std::async(std::launch::async, [] { return test::TakeMessageBox(L"VEXA Launcher update"); });
  const ChildResult result = RunChild(
      LauncherPath(), {L"--apply-launcher-update", L"C:\\L.exe", L"0", GoodDigest, GoodDigest, L"reopen"});
  const auto text = box.get();
  ASSERT_TRUE(text.has_value()) << "no message box appeared";
  EXPECT_EQ(*text, L"Invalid launcher update process ID.");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace vexa
