/*
 * Builds game folders for tests and steers the fake game through small files beside each copy. A
 * test places copies, optionally writes an exit code or a hold name next to one, starts it, and
 * afterwards reads the record that the copy left. GameHold adds two named events, one to let held
 * copies go and one to learn that a copy has started.
 */
#include "tests/support/fake_game.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/path_rules.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vexa::test {
namespace {

// The suffix is added to the full file name, so game.exe with .record gives game.exe.record.
std::filesystem::path SideFile(const std::filesystem::path& exe, std::wstring_view suffix) {
  std::filesystem::path side = exe;
  side += suffix;
  return side;
}

}  // namespace

void PlaceFakeGame(const std::filesystem::path& exe) {
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::copy_file(ExecutableFolder() / L"fake_game.exe", exe,
                             std::filesystem::copy_options::overwrite_existing);
}

void MakeInstallation(const std::filesystem::path& folder) {
  for (std::string_view name : RequiredGameFiles) {
    const std::filesystem::path path = folder / std::filesystem::path(std::string(name)).make_preferred();
    // The two executables are placed below as runnable copies instead of dummy bytes.
    if (name.ends_with(".exe")) continue;
    WriteBytes(path, "game data");
  }
  PlaceFakeGame(folder / L"StarfoldAscend.exe");
  PlaceFakeGame(folder / L"StarfoldAscend-SP.exe");
}

bool HasGameRecord(const std::filesystem::path& exe) {
  return std::filesystem::exists(SideFile(exe, L".record"));
}

GameRecord ReadGameRecord(const std::filesystem::path& exe) {
  const std::string bytes = ReadBytes(SideFile(exe, L".record"));
  // The record is raw wide characters: the command line, a line feed, then the current directory.
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  const size_t split = text.find(L'\n');
  if (split == std::wstring::npos) throw std::runtime_error("malformed fake game record");
  return {text.substr(0, split), text.substr(split + 1)};
}

void SetGameExitCode(const std::filesystem::path& exe, uint32_t code) {
  WriteBytes(SideFile(exe, L".exitcode"), std::to_string(code));
}

GameHold::GameHold() {
  static std::atomic<unsigned> counter{0};
  // Process id and counter keep names apart between test programs and within one: the second hold
  // of process 1234 is vexa-fake-game-hold-1234-1.
  name_ = "vexa-fake-game-hold-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  // A manual-reset event stays signalled once set, so one Release frees every waiting copy as well
  // as one that begins to wait later.
  event_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, std::wstring(name_.begin(), name_.end()).c_str()));
  const std::string startedName = name_ + "-started";
  started_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, std::wstring(startedName.begin(), startedName.end()).c_str()));
  if (!event_ || !started_) throw std::runtime_error("CreateEventW failed");
}

GameHold::~GameHold() { Release(); }

void GameHold::Hold(const std::filesystem::path& exe) const { WriteBytes(SideFile(exe, L".hold"), name_); }

bool GameHold::WaitUntilHeld(uint32_t timeoutMs) const {
  return WaitForSingleObject(started_.get(), timeoutMs) == WAIT_OBJECT_0;
}

void GameHold::Release() const { SetEvent(event_.get()); }

uint32_t WaitForExit(const UniqueHandle& process) {
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    // This marks the test as failed without leaving the function, so the process is still ended
    // and its exit code, then normally 255, is returned.
    ADD_FAILURE() << "the game did not end";
    TerminateProcess(process.get(), 255);
    WaitForSingleObject(process.get(), 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

}  // namespace vexa::test
