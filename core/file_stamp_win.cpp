// Windows side of the file stamps: a folder listed with GetFileInformationByHandleEx
// (FileIdBothDirectoryInfo: each entry's size, time and file index in one pass), a folder's own
// volume and index with GetFileInformationByHandle (which asks the volume each time: about as long
// as listing a folder of a few hundred files).
#include <windows.h>

#include <array>
#include <set>

#include "core/file_stamp.h"
#include "core/unique_handle.h"

namespace vexa {
namespace {

uint64_t Combine(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

UniqueHandle OpenFolder(const std::filesystem::path& path, DWORD access) {
  return UniqueHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::optional<BY_HANDLE_FILE_INFORMATION> FolderInformation(const UniqueHandle& folder) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(folder.get(), &information)) return std::nullopt;
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return information;
}

}  // namespace

FolderStamps ReadFolderStamps(const std::filesystem::path& folder, uint32_t volumeSerial) {
  FolderStamps stamps;
  const UniqueHandle handle = OpenFolder(folder, FILE_LIST_DIRECTORY);
  if (!handle) return stamps;

  std::set<std::wstring> twice;
  alignas(LONGLONG) std::array<std::byte, 65536> buffer{};
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(handle.get(), request, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    request = FileIdBothDirectoryInfo;
    size_t offset = 0;
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      const DWORD attributes = entry->FileAttributes;
      if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        std::wstring name = LowerAsciiName(std::wstring(entry->FileName, entry->FileNameLength / sizeof(WCHAR)));
        const FileStamp stamp{static_cast<uint64_t>(entry->EndOfFile.QuadPart), static_cast<uint64_t>(entry->LastWriteTime.QuadPart),
                              volumeSerial, static_cast<uint64_t>(entry->FileId.QuadPart)};
        if (!stamps.files.emplace(name, stamp).second) twice.insert(std::move(name));
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  // Two files whose names differ only in letter case: which one a path opens is the file
  // system's choice, so neither has a stamp.
  for (const std::wstring& name : twice) stamps.files.erase(name);
  return stamps;
}

std::optional<FolderIdentity> ReadFolderIdentity(const std::filesystem::path& path) {
  const UniqueHandle handle = OpenFolder(path, FILE_READ_ATTRIBUTES);
  if (!handle) return std::nullopt;
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = FolderInformation(handle);
  if (!information) return std::nullopt;
  return FolderIdentity{information->dwVolumeSerialNumber,
                        Combine(information->nFileIndexHigh, information->nFileIndexLow)};
}

std::optional<SizeAndTime> ReadSizeAndTime(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
  return SizeAndTime{Combine(data.nFileSizeHigh, data.nFileSizeLow),
                     Combine(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

uint64_t CurrentFileTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return Combine(now.dwHighDateTime, now.dwLowDateTime);
}

}  // namespace vexa
