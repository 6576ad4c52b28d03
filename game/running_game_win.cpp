// Whether a game executable runs from below an installation folder.
#include "game/launch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/file_system.h"
#include "core/path_rules.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr DWORD ImagePathCapacity = 32768;

bool IsGameExecutableName(std::wstring_view name) {
  static const std::wstring game = ToWide(GameExecutable);
  static const std::wstring singlePlayer = ToWide(SinglePlayerExecutable);
  return EqualIgnoringCase(name, game) || EqualIgnoringCase(name, singlePlayer);
}

UniqueHandle TakeProcessSnapshot() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) ThrowWindowsError("Unable to check whether Starfold Ascend is running");
  return UniqueHandle(snapshot);
}

std::optional<std::wstring> QueryImagePath(HANDLE process) {
  std::wstring buffer(ImagePathCapacity, L'\0');
  DWORD length = ImagePathCapacity;
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) return std::nullopt;
  buffer.resize(length);
  return buffer;
}

// The path with every alias resolved (short names, drive mappings such as Wine's Z: view of
// its own drives), or none when it cannot be opened. Opening with no access right and full
// sharing never disturbs the game.
std::optional<std::wstring> FinalPath(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  std::wstring buffer(ImagePathCapacity, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(), ImagePathCapacity,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= ImagePathCapacity) return std::nullopt;
  buffer.resize(length);
  constexpr std::wstring_view uncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view longPrefix = L"\\\\?\\";
  if (buffer.starts_with(uncPrefix)) return L"\\\\" + buffer.substr(uncPrefix.size());
  if (buffer.starts_with(longPrefix)) return buffer.substr(longPrefix.size());
  return buffer;
}

// Compares the image with the folder as given and, failing that, both in their resolved forms.
class FolderMatcher {
 public:
  explicit FolderMatcher(std::wstring folder) : folder_(std::move(folder)) {}

  bool Contains(const std::wstring& image) {
    if (IsImageBelowFolder(image, folder_)) return true;
    if (!resolvedFolder_) resolvedFolder_ = FinalPath(folder_).value_or(std::wstring());
    if (resolvedFolder_->empty()) return false;
    const std::optional<std::wstring> resolvedImage = FinalPath(image);
    return resolvedImage && IsImageBelowFolder(*resolvedImage, *resolvedFolder_);
  }

 private:
  std::wstring folder_;
  std::optional<std::wstring> resolvedFolder_;  // empty text: the folder cannot be opened
};

}  // namespace

bool IsImageBelowFolder(std::wstring_view image, std::wstring_view folder) {
  const std::wstring prefix = std::wstring(folder) + L"\\";
  return image.size() > prefix.size() && EqualIgnoringCase(image.substr(0, prefix.size()), prefix);
}

bool IsGameRunning(const std::filesystem::path& folder) {
  const UniqueHandle snapshot = TakeProcessSnapshot();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) ThrowWindowsError("Unable to enumerate game processes");
  FolderMatcher matcher(folder.wstring());
  do {
    if (!IsGameExecutableName(entry.szExeFile)) continue;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) {
      // A game that cannot be inspected (another user's) may be running from this folder.
      if (GetLastError() == ERROR_ACCESS_DENIED) return true;
      continue;
    }
    const std::optional<std::wstring> image = QueryImagePath(process.get());
    if (image && matcher.Contains(*image)) return true;
  } while (Process32NextW(snapshot.get(), &entry));
  return false;
}

}  // namespace vexa
