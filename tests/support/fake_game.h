// Game folders for tests: the ten required files with the fake game as both
// executables, and control of the fake game through the files beside each copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_handle.h"

namespace vexa::test {

// Writes the ten required game files into folder; the two executables are copies of the fake game.
void MakeInstallation(const std::filesystem::path& folder);

// Copies the fake game to exe (creating its folder).
void PlaceFakeGame(const std::filesystem::path& exe);

// What a fake game copy recorded when it started.
struct GameRecord {
  std::wstring commandLine;
  std::wstring currentDirectory;
};
GameRecord ReadGameRecord(const std::filesystem::path& exe);
bool HasGameRecord(const std::filesystem::path& exe);

void SetGameExitCode(const std::filesystem::path& exe, uint32_t code);

// Keeps every fake game copy given to Hold running until Release or destruction.
class GameHold {
 public:
  GameHold();
  ~GameHold();
  GameHold(const GameHold&) = delete;
  GameHold& operator=(const GameHold&) = delete;

  void Hold(const std::filesystem::path& exe) const;
  // Waits until a held copy has started and is waiting; false after timeoutMs.
  bool WaitUntilHeld(uint32_t timeoutMs = 30000) const;
  void Release() const;

 private:
  std::string name_;
  UniqueHandle event_;
  UniqueHandle started_;
};

// Waits (bounded) for a process to end and returns its exit code; fails the test on time-out.
uint32_t WaitForExit(const UniqueHandle& process);

}  // namespace vexa::test
