// Starting a program: its command line, folder, exit code and handles, and the failure text.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "tests/support/fake_game.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::GameHold;
using test::GameRecord;
using test::PlaceFakeGame;
using test::ReadGameRecord;
using test::TempDir;
using test::WaitForExit;

// Every argument is put in quotes after one space. The third case has three arguments, the last of
// them empty, and its tail ends in "1234" "", so an empty argument still takes its place.
TEST(StartProcess, QuotesEveryArgumentAndRunsInTheExecutablesFolder) {
  TempDir temp;
  const fs::path exe = temp / L"tool folder" / L"tool.exe";
  PlaceFakeGame(exe);
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring tail;
  } cases[] = {
      {{}, L""},
      {{L"-fromvexalauncher"}, L" \"-fromvexalauncher\""},
      {{L"C:\\a b\\c", L"1234", L""}, L" \"C:\\a b\\c\" \"1234\" \"\""},
  };
  for (const auto& c : cases) {
    UniqueHandle process = StartProcess(exe, c.arguments);
    EXPECT_EQ(WaitForExit(process), 0u);
    // Read only after the child has ended, since the record describes that child's run.
    const GameRecord record = ReadGameRecord(exe);
    EXPECT_EQ(record.commandLine, L"\"" + exe.wstring() + L"\"" + c.tail);
    EXPECT_EQ(record.currentDirectory, exe.parent_path().wstring());
  }
}

TEST(StartProcess, ReturnsTheProcessWithItsExitCode) {
  TempDir temp;
  const fs::path exe = temp / L"StarfoldAscend.exe";
  PlaceFakeGame(exe);
  // The code is above 2147483647, the largest signed 32-bit value, so it must come back unsigned
  // and unchanged.
  test::SetGameExitCode(exe, 3221225477u);
  UniqueHandle process = StartProcess(exe, {});
  EXPECT_EQ(WaitForExit(process), 3221225477u);
}

TEST(StartProcess, MissingExecutableNamesItWithTheWindowsError) {
  TempDir temp;
  try {
    // Nothing was placed in the folder, so Windows reports error 2, file not found. The message
    // carries the file name without its folder.
    StartProcess(temp / L"StarfoldAscend.exe", {L"-fromvexalauncher"});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to start StarfoldAscend.exe (Windows error 2).");
  }
}

TEST(StartProcess, ChildInheritsNoHandles) {
  TempDir temp;
  const fs::path exe = temp / L"StarfoldAscend.exe";
  PlaceFakeGame(exe);
  // Keeps the child running until Release. If it ended by itself, its handles would close and the
  // pipe would look broken even if one had been inherited.
  GameHold hold;
  hold.Hold(exe);

  // TRUE makes both pipe ends inheritable, so only the way StartProcess creates the child can keep
  // them out.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  const UniqueHandle reader(readEnd);
  UniqueHandle writer(writeEnd);

  UniqueHandle process = StartProcess(exe, {});
  writer.reset();
  // With the write end closed here, only an inherited copy in the game keeps the pipe open.
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // Must come before the wait, which would otherwise be for a child that is still held.
  hold.Release();
  WaitForExit(process);
}

}  // namespace
}  // namespace vexa
