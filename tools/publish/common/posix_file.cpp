/*
 * Wraps the POSIX file calls so that failures become engine errors naming the path, except for
 * outcomes a caller is expected to handle, which come back as an empty optional or false.
 * Descriptors are held by UniqueFd, which closes them on every way out. Files are written in
 * layers: WriteSyncedFile creates, fills and syncs a new file, and WriteFileReplacing uses it for
 * a temporary file that it renames over the final path.
 */
#include "tools/publish/common/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/errors.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// Takes the error code as a value because building the message may itself change errno.
[[noreturn]] void ThrowFileError(std::string_view action, const std::filesystem::path& path, int error) {
  ThrowError(std::string(action) + " " + Quoted(path.string()) + ": " + SystemErrorText(error));
}

// Widens before multiplying, so the product is computed in 64 bits: 1 s and 500000000 ns give
// 1500000000.
int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size), Nanoseconds(status.st_mtim),
                      Nanoseconds(status.st_ctim)};
}

}  // namespace

std::string SystemErrorText(int error) { return std::generic_category().message(error); }

std::optional<FileStatus> LinkStatus(const std::filesystem::path& path) {
  struct stat status {};
  // lstat does not follow a final symbolic link, so the link itself is described, even when it
  // points nowhere.
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError("Unable to look at", path, errno);
  }
  FileKind kind = FileKind::Other;
  if (S_ISREG(status.st_mode)) {
    kind = FileKind::Regular;
  } else if (S_ISDIR(status.st_mode)) {
    kind = FileKind::Directory;
  } else if (S_ISLNK(status.st_mode)) {
    kind = FileKind::SymbolicLink;
  }
  return FileStatus{kind, IdentityOf(status)};
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

// Leaves -1 behind, which tells the destructor there is nothing to close.
int UniqueFd::Release() noexcept { return std::exchange(fd_, -1); }

std::optional<UniqueFd> OpenForReading(const std::filesystem::path& path, bool noFollow, bool missingIsNone) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (missingIsNone && errno == ENOENT) return std::nullopt;
    // O_NOFOLLOW concerns only the last part of the path; links among its parent folders are still
    // followed.
    if (noFollow && errno == ELOOP) ThrowError("Symbolic links cannot be published: " + Quoted(path.string()));
    ThrowFileError("Unable to read", path, errno);
  }
  return UniqueFd(fd);
}

UniqueFd CreateNewFile(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL makes creation fail when the name is taken, even by a symbolic link, so an existing
  // file is never opened or overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) ThrowFileError("Unable to create", path, errno);
  return UniqueFd(fd);
}

FileIdentity IdentityOf(const UniqueFd& file, const std::filesystem::path& path) {
  struct stat status {};
  if (fstat(file.get(), &status) != 0) ThrowFileError("Unable to look at", path, errno);
  return IdentityOf(status);
}

void AdviseSequentialRead(const UniqueFd& file) { posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL); }

// May return fewer bytes than the buffer holds. For a buffer that is not empty, 0 means the end of
// the file; a read interrupted by a signal is tried again.
size_t ReadSome(const UniqueFd& file, std::span<std::byte> buffer, const std::filesystem::path& path) {
  for (;;) {
    const ssize_t read = ::read(file.get(), buffer.data(), buffer.size());
    if (read >= 0) return static_cast<size_t>(read);
    if (errno != EINTR) ThrowFileError("Unable to read", path, errno);
  }
}

void WriteAll(const UniqueFd& file, std::span<const std::byte> data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(file.get(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Unable to write", path, errno);
    }
    // write may accept only part of the data: if 60 of 100 bytes are taken, the next round sends
    // the remaining 40.
    data = data.subspan(static_cast<size_t>(written));
  }
}

void SyncAndClose(UniqueFd& file, const std::filesystem::path& path) {
  if (fsync(file.get()) != 0) ThrowFileError("Unable to write", path, errno);
  CloseWritten(file, path);
}

void CloseWritten(UniqueFd& file, const std::filesystem::path& path) {
  // Ownership is given up before closing, so the destructor cannot close the same number again
  // after a failure, when another thread may already have been given it.
  if (close(file.Release()) != 0) ThrowFileError("Unable to write", path, errno);
}

void HardLink(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) {
    const int error = errno;
    if (error == EXDEV) {
      ThrowError("Unable to hard-link " + Quoted(existing.string()) +
                 " into the release folder: they are on different file systems. Leave out --hard-link to copy.");
    }
    ThrowFileError("Unable to hard-link", existing, error);
  }
}

bool TryHardLink(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::link(existing.c_str(), link.c_str()) == 0) return true;
  const int error = errno;
  // These errors mean that a link cannot be made here, not that the file is unusable, so the
  // caller may choose another way, such as a copy.
  if (error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP) return false;
  ThrowFileError("Unable to hard-link", existing, error);
}

// Creating the link claims the name in one step: of several callers racing for it, one gets true
// and the others false.
bool LinkUnlessTaken(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::link(existing.c_str(), link.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowFileError("Unable to name", link, errno);
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("Unable to open", folder, errno);
  UniqueFd owned(fd);
  // Syncing a folder makes its entries durable, such as names just created or renamed; syncing a
  // file does not ensure that.
  if (fsync(owned.get()) != 0) ThrowFileError("Unable to write", folder, errno);
}

std::string ReadSmallFile(const std::filesystem::path& path, size_t limit, std::string_view tooLargeMessage) {
  const UniqueFd file = *OpenForReading(path, /*noFollow=*/false);
  std::string bytes;
  char block[65536];
  for (;;) {
    const size_t read = ReadSome(file, std::as_writable_bytes(std::span(block)), path);
    if (read == 0) return bytes;
    // Checked before appending, so the result never exceeds the limit: with a limit of 100, a file
    // of 100 bytes is returned and one of 101 raises the error.
    if (bytes.size() + read > limit) ThrowError(std::string(tooLargeMessage));
    bytes.append(block, read);
  }
}

void WriteSyncedFile(const std::filesystem::path& path, unsigned mode, const std::function<void(const UniqueFd&)>& write) {
  // Clears a leftover of the same name, which CreateNewFile would otherwise refuse.
  std::filesystem::remove(path);
  UniqueFd file = CreateNewFile(path, mode);
  try {
    write(file);
    SyncAndClose(file, path);
  } catch (...) {
    // The error_code form keeps a failed cleanup from throwing in place of the original error.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
}

void WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path temporary = path;
  // The temporary file sits beside the final one, so the rename stays within one folder, and the
  // process id keeps two running processes from sharing a name.
  temporary += ".tmp-" + std::to_string(getpid());
  WriteSyncedFile(temporary, mode, [&](const UniqueFd& file) {
    WriteAll(file, std::as_bytes(std::span(bytes.data(), bytes.size())), temporary);
  });
  try {
    // Replaces the path in one step, after the content has been synced.
    std::filesystem::rename(temporary, path);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace vexa::publish
