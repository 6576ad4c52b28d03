// Starts a Windows program with captured standard output and error, as a test needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexa::test {

struct ChildResult {
  uint32_t exitCode = 0;
  std::string out;  // raw bytes written to standard output
  std::string err;  // raw bytes written to standard error
  bool timedOut = false;
};

// A time limit that never ends a child.
inline constexpr uint32_t NoTimeLimit = 0xFFFFFFFF;

// Runs exe with the arguments (each quoted) and waits up to timeoutMs. A child still running
// then is terminated and timedOut is set.
ChildResult RunChild(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                     uint32_t timeoutMs = 60000, const std::filesystem::path& workingFolder = {});

// A child started without waiting; terminated on destruction if still running.
class RunningChild {
 public:
  RunningChild(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
               const std::filesystem::path& workingFolder = {});
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  uint32_t processId() const { return processId_; }
  void* processHandle() const { return process_; }
  // Waits for the end; returns false on time-out.
  bool Wait(uint32_t timeoutMs);
  uint32_t ExitCode() const;
  void Terminate();

 private:
  void* process_ = nullptr;
  uint32_t processId_ = 0;
};

// Folder of the running test executable; the launcher and helper programs are built beside it.
std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableFolder();
std::filesystem::path LauncherPath();

}  // namespace vexa::test
