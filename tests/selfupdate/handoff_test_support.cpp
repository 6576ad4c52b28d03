/*
 * Finds processes by the folder that holds their image, and prepares copies of fake_game.exe for
 * tests of an update hand-off. One scan yields open handles with image paths; the waiting function
 * waits on those handles and the listing function keeps just the paths. The two process classes
 * start a copy in a temporary folder and keep its RunningChild, one until an event is set, the
 * other already ended. A start record can be read only after the started copy has written it, so
 * wait for that process first.
 */
#include "tests/selfupdate/handoff_test_support.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/unique_handle.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

bool BeginsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  // The strict size test keeps the comparison inside text and refuses text equal to the prefix, so
  // the folder itself never matches.
  return text.size() > prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

struct FoundProcess {
  UniqueHandle handle;
  std::wstring image;
};

std::vector<FoundProcess> FindProcessesBelow(const fs::path& folder) {
  // The trailing separator keeps a sibling out: C:\t\ab\x.exe does not lie below C:\t\a.
  const std::wstring prefix = folder.wstring() + L"\\";
  std::vector<FoundProcess> found;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) throw std::runtime_error("CreateToolhelp32Snapshot failed");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // SYNCHRONIZE is what lets callers wait on the handle. Processes that refuse to be opened are
    // skipped.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process) continue;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) continue;
    image.resize(length);
    if (!BeginsWithIgnoringCase(image, prefix)) continue;
    // A process object outlives its process while a handle to it is open, so one that has ended
    // can still be opened here; the zero timeout only tests.
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) continue;  // ended already
    found.push_back({std::move(process), std::move(image)});
  }
  return found;
}

}  // namespace

bool WaitForProcessesBelow(const fs::path& folder, uint32_t timeoutMs) {
  // One deadline covers all rounds, so rescanning does not extend the timeout.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    std::vector<FoundProcess> running = FindProcessesBelow(folder);
    if (running.empty()) return true;
    for (const FoundProcess& process : running) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      // The check above keeps the difference positive and no larger than timeoutMs, so it fits a
      // DWORD.
      WaitForSingleObject(process.handle.get(), static_cast<DWORD>(deadline - now));
    }
  }
}

std::vector<std::wstring> ProcessesBelow(const fs::path& folder) {
  std::vector<std::wstring> images;
  for (const FoundProcess& process : FindProcessesBelow(folder)) images.push_back(process.image);
  return images;
}

std::vector<std::wstring> UpdateFolderNames(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const std::wstring& name : EntryNames(folder)) {
    if (name.starts_with(L".vexa-launcher-update-")) names.push_back(name);
  }
  return names;
}

std::vector<std::wstring> EntryNames(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileDigest(const fs::path& file) { return Sha256Hex(ReadBytes(file)); }

StartRecord ReadStartRecord(const fs::path& exe) {
  const std::string bytes = ReadBytes(exe.wstring() + L".record");
  // The record is raw wide characters. Division drops an odd last byte: 7 bytes give 3 characters,
  // and 6 bytes are copied.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
            reinterpret_cast<char*>(text.data()));
  const size_t split = text.find(L'\n');
  if (split == std::wstring::npos) throw std::runtime_error("malformed start record");
  return {text.substr(0, split), text.substr(split + 1)};
}

std::wstring QuotedCommandLine(const fs::path& exe, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& argument : arguments) line += L" \"" + argument + L"\"";
  return line;
}

HeldProcess::HeldProcess() {
  const fs::path path = folder_ / L"held.exe";
  // Process id and counter together keep names distinct between test processes and between objects
  // in one process.
  static std::atomic<unsigned> counter{0};
  const std::string name =
      "vexa-selfupdate-hold-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  // Manual reset: once set, the event stays set, so Release() can run again from the destructor.
  event_.reset(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  if (!event_) throw std::runtime_error("CreateEvent failed");
  fs::copy_file(ExecutableFolder() / L"fake_game.exe", path, fs::copy_options::overwrite_existing);
  // The event and this file naming it must both exist before the child starts.
  WriteBytes(path.wstring() + L".hold", name);
  child_ = std::make_unique<RunningChild>(path, std::vector<std::wstring>{});
}

HeldProcess::~HeldProcess() { Release(); }

void HeldProcess::Release() {
  SetEvent(event_.get());
  child_->Wait(30000);
}

EndedProcess::EndedProcess() {
  const fs::path exe = folder_ / L"ended.exe";
  fs::copy_file(ExecutableFolder() / L"fake_game.exe", exe, fs::copy_options::overwrite_existing);
  child_ = std::make_unique<RunningChild>(exe, std::vector<std::wstring>{});
  if (!child_->Wait(30000)) throw std::runtime_error("the ended process did not end");
}

}  // namespace vexa::test
