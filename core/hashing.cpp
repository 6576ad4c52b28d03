// Digest of a file in blocks of the caller's buffer, the comparison with a release entry,
// and the flush that makes a finished file durable.
#include "core/hashing.h"

#include "core/errors.h"
#include "core/file_system.h"
#include "core/release_list.h"

namespace vexa {
namespace {

// The digest text of an open file from its position to its end.
std::string HashToEnd(const UniqueHandle& file, std::span<std::byte> buffer, const CancelFlag& cancel,
                      const HashProgress& progress, const BlockObserver& observe = {}) {
  Sha256 hash;
  // An empty buffer could never reach the end of a non-empty file.
  if (buffer.empty()) ThrowError("Unable to finish reading a game or launcher file.");

  // A block shorter than the buffer is the last one: the file has ended.
  uint64_t total = 0;
  size_t read = buffer.size();
  while (read == buffer.size()) {
    CheckCancelled(cancel);
    const std::optional<size_t> block = ReadFull(file, buffer);
    if (!block) ThrowError("Unable to finish reading a game or launcher file.");
    read = *block;
    if (read == 0) break;
    hash.Update(buffer.data(), read);
    if (observe) observe(std::span<const std::byte>(buffer.data(), read));
    total += read;
    if (progress) progress(total);
  }
  return FinishHexDigest(hash);
}

}  // namespace

std::string HashFile(const std::filesystem::path& path, std::span<std::byte> buffer,
                     const CancelFlag& cancel, const HashProgress& progress, const BlockObserver& observe) {
  WinError openError = 0;
  const UniqueHandle file = OpenSharedRead(path, openError);
  if (!file) ThrowError("Unable to read a game or launcher file.");
  return HashToEnd(file, buffer, cancel, progress, observe);
}

FolderCopy CompareWithEntry(const std::filesystem::path& path, const Entry& entry, std::span<std::byte> buffer,
                            const CancelFlag& cancel, const HashProgress& progress, const BlockObserver& observe) {
  if (!std::filesystem::is_regular_file(std::filesystem::status(path))) return FolderCopy::None;
  if (entry.sha256.empty() || std::filesystem::file_size(path) != entry.size) return FolderCopy::Other;
  return HashFile(path, buffer, cancel, progress, observe) == entry.sha256 ? FolderCopy::Matching
                                                                            : FolderCopy::Other;
}

bool FileMatchesEntry(const std::filesystem::path& path, const Entry& entry, std::span<std::byte> buffer,
                      const CancelFlag& cancel, const HashProgress& progress) {
  if (entry.sha256.empty()) return false;
  return CompareWithEntry(path, entry, buffer, cancel, progress) == FolderCopy::Matching;
}

bool FileMatchesEntry(const UniqueHandle& file, const Entry& entry, std::span<std::byte> buffer,
                      const CancelFlag& cancel) {
  if (entry.sha256.empty()) return false;
  uint64_t length = 0;
  if (ReadFileLength(file, length) != 0) ThrowError("Unable to read a game or launcher file.");
  if (length != entry.size) return false;
  if (SetFilePosition(file, 0) != 0) ThrowError("Unable to finish reading a game or launcher file.");
  return HashToEnd(file, buffer, cancel, {}) == entry.sha256;
}

void FlushFile(const std::filesystem::path& path) {
  WinError error = 0;
  const UniqueHandle file = OpenForFlush(path, error);
  if (!file) ThrowWindowsErrorCode("Unable to open a file for final verification", error);
  FlushFile(file);
}

void FlushFile(const UniqueHandle& file) {
  if (const WinError error = FlushToDisk(file); error != 0) {
    ThrowWindowsErrorCode("Unable to finish writing a file", error);
  }
}

}  // namespace vexa
