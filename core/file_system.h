// Thin wrappers over the Windows file services used by the engine's file code (hashing, folder
// checks, state files). Each wraps one platform operation; the callers decide what a failure
// means. Free of <windows.h>, so the code built on them stays platform-neutral.
//
// Error convention: functions that return a WinError give 0 on success and the Windows error
// number otherwise; functions documented as raising throw std::filesystem::filesystem_error
// carrying the Windows error (system category).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/unique_handle.h"

namespace vexa {

using WinError = uint32_t;

inline constexpr uint32_t FileAttributeDirectory = 0x10;
inline constexpr uint32_t FileAttributeReparsePoint = 0x400;

// The attributes of the path itself (a link is not followed), or the error of the read.
struct PathAttributes {
  uint32_t value = 0;
  WinError error = 0;
};
PathAttributes ReadPathAttributes(const std::filesystem::path& path);

// File or path not found, bad network path, network name gone, invalid name, not a directory:
// Windows errors 2, 3, 53, 64, 123 and 267, all of which mean that nothing is at a path.
bool IsNothingThereError(WinError error);

enum class FileKind { None, Regular, Directory, Other };

// What is at the path, following links. The nothing-there errors give None; any other failure
// raises the file-system error.
FileKind QueryFileKind(const std::filesystem::path& path);

// An existing file opened for reading, while other processes may read, write or delete it.
UniqueHandle OpenSharedRead(const std::filesystem::path& path, WinError& error);

// Reads until the buffer is full or the file ends; fewer bytes than the buffer holds therefore
// means end of file. None on a read error.
std::optional<size_t> ReadFull(const UniqueHandle& file, std::span<std::byte> buffer);

// Creates or truncates a file for writing, while other processes may read or write it.
UniqueHandle CreateSharedWrite(const std::filesystem::path& path, WinError& error);
WinError WriteAll(const UniqueHandle& file, std::string_view bytes);

// An existing file opened for writing while other handles read and write it too.
UniqueHandle OpenSharedWrite(const std::filesystem::path& path, WinError& error);
WinError SetFilePosition(const UniqueHandle& file, uint64_t position);
// One write call of at most 2 GiB: sets written to the bytes the platform wrote.
WinError WriteOnce(const UniqueHandle& file, std::span<const std::byte> block, size_t& written);

// A file opened for reading and writing while other handles read and write it too, created empty
// when nothing is at the path: the name is looked up once. created tells which happened.
UniqueHandle OpenOrCreateSharedReadWrite(const std::filesystem::path& path, bool& created, WinError& error);
// The length of an open file in bytes.
WinError ReadFileLength(const UniqueHandle& file, uint64_t& length);
// Cuts (or extends) an open file to length bytes and leaves its position there.
WinError SetFileLength(const UniqueHandle& file, uint64_t length);

// Windows error 39: the disk is full.
inline constexpr WinError DiskFullError = 39;

// An existing file opened for writing that others may only read (fails while another handle
// writes to it).
UniqueHandle OpenForFlush(const std::filesystem::path& path, WinError& error);
WinError FlushToDisk(const UniqueHandle& file);

// Opens (creating when missing) for reading and writing with no sharing at all.
UniqueHandle OpenExclusiveAlways(const std::filesystem::path& path, WinError& error);

// Moves from onto to, replacing an existing target; returns when the move is on the disk.
WinError MoveReplacingWriteThrough(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, an empty folder, or a link (to a file or a folder) without touching its
// target; attributes are those of the entry itself, as ReadPathAttributes gives them. A link is
// deleted only through a handle that the platform confirms to be the link itself; otherwise the
// file-system error carries ERROR_NOT_A_REPARSE_POINT (4390) and nothing is deleted.
// Raises the file-system error.
void RemoveEntry(const std::filesystem::path& path, uint32_t attributes);

// Removes an empty folder; a missing folder is not an error. Raises the file-system error.
void RemoveEmptyFolder(const std::filesystem::path& path);

// Deletes a file, ignoring every failure (clean-up on an error path).
void DeleteFileQuietly(const std::filesystem::path& path);

// The platform's full-path conversion (relative text against the current directory).
// Raises the file-system error.
std::filesystem::path FullPathName(std::wstring_view text);

// The running executable's path as the platform gives it into a buffer of capacity characters:
// an empty text (with error set) when it fails, exactly capacity characters when truncated.
std::wstring ModuleFileName(size_t capacity, WinError& error);

// Whole-string comparison ignoring letter case as the file system does.
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace vexa
