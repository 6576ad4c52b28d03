// Helpers for the self-update tests: processes found by image path, a process that stays
// running until released, the fake game's start record, and update folders in a test folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vexa::test {

// Waits until no process whose image lies below folder is running any more (waiting on the
// process handles, rescanning for processes they started). False when some still run after
// timeoutMs.
bool WaitForProcessesBelow(const std::filesystem::path& folder, uint32_t timeoutMs = 60000);

// Image paths of the processes running from below folder now.
std::vector<std::wstring> ProcessesBelow(const std::filesystem::path& folder);

// Names of the entries of folder that begin with ".vexa-launcher-update-".
std::vector<std::wstring> UpdateFolderNames(const std::filesystem::path& folder);

// Names of every entry of folder, sorted.
std::vector<std::wstring> EntryNames(const std::filesystem::path& folder);

std::string FileDigest(const std::filesystem::path& file);

// What a copy of the fake game wrote at start beside itself (exe + ".record").
struct StartRecord {
  std::wstring commandLine;
  std::wstring currentDirectory;
};
StartRecord ReadStartRecord(const std::filesystem::path& exe);

// The command line StartProcess builds: the executable and every argument in double quotes.
std::wstring QuotedCommandLine(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments);

// A copy of the fake game, in a folder of its own, that runs until Release() (or destruction).
class HeldProcess {
 public:
  HeldProcess();
  ~HeldProcess();
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  uint32_t processId() const { return child_->processId(); }
  // Lets it end and waits for the end.
  void Release();

 private:
  UniqueHandle event_;
  TempDir folder_;
  std::unique_ptr<RunningChild> child_;
};

// The id of a process that has ended; the object keeps it from being reused while it lives.
class EndedProcess {
 public:
  EndedProcess();
  uint32_t processId() const { return child_->processId(); }

 private:
  TempDir folder_;
  std::unique_ptr<RunningChild> child_;
};

}  // namespace vexa::test
