// Windows side of the engine's file primitives.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/file_system.h"

namespace vexa {
namespace {

// The Windows number goes in under the system category, so a catcher can read it back from
// code().value(), as DescribeError does.
[[noreturn]] void ThrowFileSystemError(const char* operation, const std::filesystem::path& path, DWORD error) {
  throw std::filesystem::filesystem_error(operation, path,
                                          std::error_code(static_cast<int>(error), std::system_category()));
}

// 4294967295 / 2 + 1 is 2147483648. The read and write calls take a 32-bit count, so a larger
// size_t must be capped before the cast or its high bits would be lost.
constexpr DWORD MaxIoBlock = std::numeric_limits<DWORD>::max() / 2 + 1;  // 2 GiB per call

}  // namespace

PathAttributes ReadPathAttributes(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The last error is read straight after the failed call, since a later Windows call could
  // overwrite it.
  if (attributes == INVALID_FILE_ATTRIBUTES) return {0, GetLastError()};
  return {attributes, 0};
}

// Access denied (5) and sharing errors are not in this list, so a path that exists but cannot be
// examined is not mistaken for an absent one.
bool IsNothingThereError(WinError error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:   // 2
    case ERROR_PATH_NOT_FOUND:   // 3
    case ERROR_BAD_NETPATH:      // 53
    case ERROR_NETNAME_DELETED:  // 64
    case ERROR_INVALID_NAME:     // 123
    case ERROR_DIRECTORY:        // 267
      return true;
    default:
      return false;
  }
}

FileKind QueryFileKind(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsNothingThereError(error)) return FileKind::None;
    ThrowFileSystemError("status", path, error);
  }
  // GetFileAttributesW describes the link itself, so a second look through an opened handle is
  // needed. The open asks for no access rights, which is enough to read attributes, and backup
  // semantics lets it open folders as well as files.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Follow the link: the kind is that of what it points to.
    UniqueHandle target(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!target || !GetFileInformationByHandle(target.get(), &information)) {
      const DWORD error = GetLastError();
      // A link whose target is gone fails to open with a nothing-there error and so counts as
      // None, although the link itself exists.
      if (IsNothingThereError(error)) return FileKind::None;
      ThrowFileSystemError("status", path, error);
    }
    attributes = information.dwFileAttributes;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::Regular;
}

UniqueHandle OpenSharedRead(const std::filesystem::path& path, WinError& error) {
  // Sharing delete access lets another process rename or remove the file during the read. The
  // sequential-scan flag is a caching hint for front-to-back reading and does not change the
  // result.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  error = file ? 0 : GetLastError();
  return file;
}

std::optional<size_t> ReadFull(const UniqueHandle& file, std::span<std::byte> buffer) {
  size_t total = 0;
  while (total < buffer.size()) {
    // A 5 GiB buffer is filled by requests of 2, 2 and 1 GiB. A shorter read just moves total
    // forward, and the loop asks for the rest.
    const DWORD request = static_cast<DWORD>(std::min<size_t>(buffer.size() - total, MaxIoBlock));
    DWORD read = 0;
    // Bytes already read before the failure are not reported, so the caller cannot take a partial
    // block for the end of the file.
    if (!ReadFile(file.get(), buffer.data() + total, request, &read, nullptr)) return std::nullopt;
    if (read == 0) break;  // end of file
    total += read;
  }
  return total;
}

UniqueHandle CreateSharedWrite(const std::filesystem::path& path, WinError& error) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // CREATE_ALWAYS can leave ERROR_ALREADY_EXISTS as the last error after a success, so error is
  // set to 0 whenever the handle is valid.
  error = file ? 0 : GetLastError();
  return file;
}

WinError WriteAll(const UniqueHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD request = static_cast<DWORD>(std::min<size_t>(bytes.size(), MaxIoBlock));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), request, &written, nullptr)) return GetLastError();
    // A successful call that wrote nothing would otherwise repeat this loop forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    // Drops what was written, so a short write continues at the first unwritten byte. Empty input
    // makes no call and returns 0.
    bytes.remove_prefix(written);
  }
  return 0;
}

UniqueHandle OpenSharedWrite(const std::filesystem::path& path, WinError& error) {
  // OPEN_EXISTING neither creates nor truncates: a missing file is an error, and existing content
  // stays until it is overwritten.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file ? 0 : GetLastError();
  return file;
}

WinError SetFilePosition(const UniqueHandle& file, uint64_t position) {
  LARGE_INTEGER distance{};
  // The Windows offset is signed. A position of 2^63 or more becomes negative here, and the seek
  // then fails with an error.
  distance.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file.get(), distance, nullptr, FILE_BEGIN) ? 0 : GetLastError();
}

WinError WriteOnce(const UniqueHandle& file, std::span<const std::byte> block, size_t& written) {
  const DWORD request = static_cast<DWORD>(std::min<size_t>(block.size(), MaxIoBlock));
  DWORD done = 0;
  const BOOL ok = WriteFile(file.get(), block.data(), request, &done, nullptr);
  // Set on failure too, and it may be less than the block's size after a success. Unlike WriteAll
  // there is no loop, so the caller has to advance by this count.
  written = done;
  return ok ? 0 : GetLastError();
}

UniqueHandle OpenOrCreateSharedReadWrite(const std::filesystem::path& path, bool& created, WinError& error) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // OPEN_ALWAYS reports an existing file through the last error, even on success.
  const DWORD last = GetLastError();
  error = file ? 0 : last;
  // A new file leaves a last error other than ERROR_ALREADY_EXISTS, and a failed open gives false
  // because file is tested first.
  created = file && last != ERROR_ALREADY_EXISTS;
  return file;
}

WinError ReadFileLength(const UniqueHandle& file, uint64_t& length) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return GetLastError();
  length = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

WinError SetFileLength(const UniqueHandle& file, uint64_t length) {
  // SetEndOfFile cuts at the current position, so the seek must come first. If it fails, the
  // length is left alone.
  if (const WinError error = SetFilePosition(file, length); error != 0) return error;
  return SetEndOfFile(file.get()) ? 0 : GetLastError();
}

UniqueHandle OpenForFlush(const std::filesystem::path& path, WinError& error) {
  // Write access is requested although nothing is written, because FlushFileBuffers requires it.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file ? 0 : GetLastError();
  return file;
}

WinError FlushToDisk(const UniqueHandle& file) { return FlushFileBuffers(file.get()) ? 0 : GetLastError(); }

UniqueHandle OpenExclusiveAlways(const std::filesystem::path& path, WinError& error) {
  // Share mode 0 makes any second open for reading or writing fail until this handle is closed.
  // OPEN_ALWAYS keeps the content of an existing file.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file ? 0 : GetLastError();
  return file;
}

WinError MoveReplacingWriteThrough(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Copying is not allowed by these flags, so a move to another volume fails instead of turning
  // into a copy and delete.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                    : GetLastError();
}

void RemoveEntry(const std::filesystem::path& path, uint32_t attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Delete through a handle to the link itself, never by name: removing a folder by name may
    // reach the folder a link points to (Wine does that with RemoveDirectoryW).
    UniqueHandle link(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    // The attributes are read again from the handle because the caller's value may be out of date:
    // the entry could have been replaced since.
    if (!link || !GetFileInformationByHandle(link.get(), &information)) {
      ThrowFileSystemError("remove", path, GetLastError());
    }
    // A platform that opened the link's target despite the flag gets no delete through it.
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ThrowFileSystemError("remove", path, ERROR_NOT_A_REPARSE_POINT);
    }
    // This only marks the link for deletion. It goes away once the handles to it are closed, this
    // one at the return below.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
      ThrowFileSystemError("remove", path, GetLastError());
    }
    return;
  }
  // Files and folders need different calls, so the caller's attributes choose. RemoveDirectoryW
  // refuses a folder that still has content.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                              : DeleteFileW(path.c_str());
  if (!removed) ThrowFileSystemError("remove", path, GetLastError());
}

void RemoveEmptyFolder(const std::filesystem::path& path) {
  if (RemoveDirectoryW(path.c_str())) return;
  const DWORD error = GetLastError();
  // Narrower than IsNothingThereError: error 267, given when the path names a file, is raised and
  // not treated as a missing folder.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  ThrowFileSystemError("remove", path, error);
}

void DeleteFileQuietly(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

std::filesystem::path FullPathName(std::wstring_view text) {
  // A view need not end in a null character, which the Windows call relies on, hence the copy.
  const std::wstring input(text);
  DWORD capacity = MAX_PATH;
  std::wstring full;
  for (;;) {
    full.resize(capacity);
    const DWORD length = GetFullPathNameW(input.c_str(), capacity, full.data(), nullptr);
    if (length == 0) ThrowFileSystemError("full path", std::filesystem::path(input), GetLastError());
    // On success length excludes the terminator, but when the buffer is too small it includes it.
    // A 300-character result returns 301 for the first capacity of 260, then 300 for a capacity of
    // 301, which passes this test. Looping also covers a current directory that changes between
    // the calls.
    if (length < capacity) {
      full.resize(length);
      return std::filesystem::path(std::move(full));
    }
    capacity = length;  // too small: length is the size needed, terminator included
  }
}

std::wstring ModuleFileName(size_t capacity, WinError& error) {
  std::wstring name(capacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(capacity));
  // A full buffer means the path was cut, so it counts as an error as well. The text is still
  // returned at that length, and LocateLauncher checks for both cases.
  error = (length == 0 || length >= capacity) ? GetLastError() : 0;
  name.resize(length);
  return name;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // Lengths are passed explicitly, so the views need no terminator. A failed comparison returns 0,
  // which is not CSTR_EQUAL, and therefore reads as different.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace vexa
