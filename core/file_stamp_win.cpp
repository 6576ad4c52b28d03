// Windows side of the file stamps: one open for attributes and GetFileInformationByHandle.
#include <windows.h>

#include "core/file_stamp.h"
#include "core/unique_handle.h"

namespace vexa {
namespace {

uint64_t Combine(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The information of whatever is at path (a folder too), or none.
std::optional<BY_HANDLE_FILE_INFORMATION> ReadInformation(const std::filesystem::path& path) {
  // FILE_READ_ATTRIBUTES alone: never a sharing conflict with a reader or a writer.
  const UniqueHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.get(), &information)) return std::nullopt;
  return information;
}

}  // namespace

std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = ReadInformation(path);
  if (!information) return std::nullopt;
  if (information->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
  FileStamp stamp;
  stamp.size = Combine(information->nFileSizeHigh, information->nFileSizeLow);
  stamp.lastWriteTime = Combine(information->ftLastWriteTime.dwHighDateTime, information->ftLastWriteTime.dwLowDateTime);
  stamp.volumeSerial = information->dwVolumeSerialNumber;
  stamp.fileIndex = Combine(information->nFileIndexHigh, information->nFileIndexLow);
  return stamp;
}

std::optional<FolderIdentity> ReadFolderIdentity(const std::filesystem::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = ReadInformation(path);
  if (!information || !(information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return FolderIdentity{information->dwVolumeSerialNumber,
                        Combine(information->nFileIndexHigh, information->nFileIndexLow)};
}

uint64_t CurrentFileTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return Combine(now.dwHighDateTime, now.dwLowDateTime);
}

}  // namespace vexa
