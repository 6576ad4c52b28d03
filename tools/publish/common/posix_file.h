// Thin wrappers of the POSIX file calls the tool makes, each failure raised as the engine error
// naming the path and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/publish/layer.h"

namespace vexa::publish {

// What tells one version of a file from another: where it lives, how long it is, when its data
// and its inode last changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind { Regular, Directory, SymbolicLink, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  FileIdentity identity;
};

// lstat: links are reported, never followed. None when nothing is at the path.
std::optional<FileStatus> LinkStatus(const std::filesystem::path& path);

// One open file descriptor, closed by its destructor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() noexcept;

 private:
  int fd_ = -1;
};

// Opens an existing file for reading. With noFollow a symbolic link at the last component fails
// the open. None when nothing is at the path (only when missingIsNone is set); otherwise a
// failure raises "Unable to read " + path + ": " + reason.
std::optional<UniqueFd> OpenForReading(const std::filesystem::path& path, bool noFollow, bool missingIsNone = false);

// Creates a new file (it must not exist yet) for writing with the given permission bits.
UniqueFd CreateNewFile(const std::filesystem::path& path, unsigned mode);

FileIdentity IdentityOf(const UniqueFd& file, const std::filesystem::path& path);

// Tells the system the file will be read once from start to end (a hint; never fails).
void AdviseSequentialRead(const UniqueFd& file);

// Up to buffer.size() bytes; 0 at the end of the file.
size_t ReadSome(const UniqueFd& file, std::span<std::byte> buffer, const std::filesystem::path& path);
void WriteAll(const UniqueFd& file, std::span<const std::byte> data, const std::filesystem::path& path);
void SyncAndClose(UniqueFd& file, const std::filesystem::path& path);
// Closes a file written to, raising the error a late write reports on close (no space, quota).
void CloseWritten(UniqueFd& file, const std::filesystem::path& path);

// A second name for an existing file (both on one file system).
void HardLink(const std::filesystem::path& existing, const std::filesystem::path& link);

// HardLink, except that false (nothing made) answers a file system that cannot give this file
// another name: links across file systems, links not supported, the file's link count at its limit.
bool TryHardLink(const std::filesystem::path& existing, const std::filesystem::path& link);

// A second name for an existing file unless the name is taken: false (nothing changed) when
// something is already there.
bool LinkUnlessTaken(const std::filesystem::path& existing, const std::filesystem::path& link);

// fsync of a folder, so that the names made in it last.
void SyncFolder(const std::filesystem::path& folder);

// The whole of a small file; raises when it holds more than limit bytes.
std::string ReadSmallFile(const std::filesystem::path& path, size_t limit, std::string_view tooLargeMessage);

// Makes the file at path anew (one left there is removed first), fills it with write, syncs and
// closes it; on any failure removes it and raises. For a temporary file that then takes its place.
void WriteSyncedFile(const std::filesystem::path& path, unsigned mode, const std::function<void(const UniqueFd&)>& write);

// Writes the bytes to a temporary file beside path and moves it over path.
void WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// "No such file or directory" and the like.
std::string SystemErrorText(int error);

}  // namespace vexa::publish
