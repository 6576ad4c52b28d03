/*
 * Gives tests real directory links and real file locks held by a second process. A link is first
 * requested from the standard library and then from the Linux side, and the finished object
 * remembers which way worked because removal differs. The lock side runs on two named events: the
 * child sets one when it holds the file, and the parent sets the other to let it go. Both users of
 * the child start it through StartHolder, then signal release and wait for its exit, in that
 * order.
 */
#include "tests/core/core_test_util.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "core/text.h"
#include "core/unique_handle.h"
#include "tests/support/child_process.h"

namespace vexa::test {
namespace {

constexpr DWORD ChildStartLimitMs = 30000;

// The process id keeps test processes running side by side apart, and the counter separates calls
// within one: process 1234 first gets vexa-engine-test-1234-0-ready, then
// vexa-engine-test-1234-1-release.
std::wstring UniqueEventName(const wchar_t* role) {
  static std::atomic<unsigned> counter{0};
  return L"vexa-engine-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L"-" + role;
}

UniqueHandle CreateNamedEvent(const std::wstring& name) {
  // Manual reset and initially unset, so once signalled it stays signalled, even if the other side
  // starts waiting later.
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (!event) throw std::runtime_error("CreateEventW failed");
  return event;
}

const wchar_t* ShareArgument(HeldByOtherProcess::Share share) {
  return share == HeldByOtherProcess::Share::None ? L"none" : L"read-write";
}

bool IsReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's Unix name of a Windows path (the parent folder must exist), or empty outside Wine.
std::string UnixFileName(const std::filesystem::path& path) {
  using UnixNameFunction = char*(CDECL*)(const wchar_t*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time because only Wine's kernel32 exports it; elsewhere the lookup gives null
  // and the result is empty.
  auto function = reinterpret_cast<UnixNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (function == nullptr) return {};
  char* name = function(path.c_str());
  if (name == nullptr) return {};
  std::string result(name);
  // Wine allocates the name on the process heap, so it is copied first and freed here.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Runs a Linux program through Wine, which starts it from CreateProcessW but gives no handle
// to wait on; the caller watches for the program's effect instead.
bool StartLinuxProgram(const wchar_t* program, std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, which is why the line is taken by value and
  // passed as a mutable buffer.
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  if (process) WaitForSingleObject(process.get(), ChildStartLimitMs);
  return true;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  const ULONGLONG deadline = GetTickCount64() + ChildStartLimitMs;
  while (!condition() && GetTickCount64() < deadline) Sleep(5);
  // Asked once more after the loop, so a condition that came true during the last sleep still
  // counts.
  return condition();
}

std::wstring Quoted(const std::string& unixPath) { return L"\"" + ToWide(unixPath) + L"\""; }

}  // namespace

std::unique_ptr<DirectoryLink> DirectoryLink::Make(const std::filesystem::path& link,
                                                   const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  // A call without an error is not proof of a link, so the attributes are checked too. The empty
  // Unix name tells the destructor to use RemoveDirectoryW.
  if (!error && IsReparsePoint(link)) return std::unique_ptr<DirectoryLink>(new DirectoryLink(link, {}));

  const std::string unixLink = UnixFileName(link);
  const std::string unixTarget = UnixFileName(target);
  if (unixLink.empty() || unixTarget.empty()) return nullptr;
  if (!StartLinuxProgram(L"Z:\\bin\\ln", L"/bin/ln -s -- " + Quoted(unixTarget) + L" " + Quoted(unixLink)) ||
      !WaitUntil([&] { return IsReparsePoint(link); })) {
    return nullptr;
  }
  return std::unique_ptr<DirectoryLink>(new DirectoryLink(link, unixLink));
}

DirectoryLink::~DirectoryLink() {
  if (GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES) return;  // already removed
  if (unixLink_.empty()) {
    RemoveDirectoryW(link_.c_str());
    return;
  }
  if (StartLinuxProgram(L"Z:\\bin\\rm", L"/bin/rm -f -- " + Quoted(unixLink_))) {
    // Waits for the effect of rm, so the link is normally gone before the caller's own cleanup
    // goes on.
    WaitUntil([&] { return GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
  }
}

struct HeldByOtherProcess::State {
  UniqueHandle ready;
  UniqueHandle release;
  std::unique_ptr<RunningChild> child;
};

namespace {

// Starts the holder; true once it holds the file, false when it ended (could not open it).
bool StartHolder(const std::filesystem::path& file, HeldByOtherProcess::Share share, UniqueHandle& ready,
                 UniqueHandle& release, std::unique_ptr<RunningChild>& child) {
  const std::wstring readyName = UniqueEventName(L"ready");
  const std::wstring releaseName = UniqueEventName(L"release");
  // Both events must exist before the child starts, since it receives only their names.
  ready = CreateNamedEvent(readyName);
  release = CreateNamedEvent(releaseName);
  child = std::make_unique<RunningChild>(ExecutableFolder() / L"lock_holder.exe",
                                         std::vector<std::wstring>{file.wstring(), ShareArgument(share),
                                                                   readyName, releaseName});
  // With several handles signalled, the lowest index is reported, so ready comes first and wins
  // over an exit.
  const HANDLE waits[] = {ready.get(), child->processHandle()};
  const DWORD result = WaitForMultipleObjects(2, waits, FALSE, ChildStartLimitMs);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_OBJECT_0 + 1) return false;
  throw std::runtime_error("lock_holder did not start in time");
}

}  // namespace

HeldByOtherProcess::HeldByOtherProcess(const std::filesystem::path& file, Share share) : state_(std::make_unique<State>()) {
  if (!StartHolder(file, share, state_->ready, state_->release, state_->child)) {
    throw std::runtime_error("lock_holder could not open the file: error " +
                             std::to_string(state_->child->ExitCode()));
  }
}

HeldByOtherProcess::~HeldByOtherProcess() {
  SetEvent(state_->release.get());
  state_->child->Wait(ChildStartLimitMs);
}

uint32_t TryOpenFromOtherProcess(const std::filesystem::path& file, HeldByOtherProcess::Share share) {
  UniqueHandle ready, release;
  std::unique_ptr<RunningChild> child;
  if (StartHolder(file, share, ready, release, child)) {
    SetEvent(release.get());
    child->Wait(ChildStartLimitMs);
    return 0;
  }
  // StartHolder returned false only because the process had ended, so the exit code is already
  // final.
  return child->ExitCode();
}

}  // namespace vexa::test
