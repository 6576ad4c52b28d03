// The installation lock, the installation record, the staged-release digest, the atomic writer
// and tree removal.
#include "core/state_files.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/digest_text.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/installed_record.h"
#include "core/pending_files.h"
#include "core/process.h"
#include "core/state_paths.h"

namespace vexa {
namespace {

// The whole file, or none when it cannot be opened or read to the given size.
std::optional<std::string> ReadExactly(const std::filesystem::path& path, size_t size) {
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return std::nullopt;
  // The size comes from the caller, which measured the file by path beforehand. A file that has
  // shrunk since then reads short and gives none; bytes past the size are not looked for, unlike
  // in ReadWholeFile.
  std::string bytes(size, '\0');
  const std::optional<size_t> read = ReadFull(file, std::as_writable_bytes(std::span(bytes)));
  if (!read || *read != size) return std::nullopt;
  return bytes;
}

// True only when the file holds exactly the digest text and nothing after it.
bool HoldsDigest(const std::filesystem::path& path, std::string_view digest) {
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return false;
  // One byte of room beyond the digest exposes trailing content: with 64 digest characters, a
  // 65-byte file fills the buffer and the count no longer matches, while a shorter file stops
  // early and fails the same test.
  std::array<std::byte, DigestTextLength + 1> stored{};
  const std::optional<size_t> read = ReadFull(file, stored);
  if (!read || *read != DigestTextLength) return false;
  return std::string_view(reinterpret_cast<const char*>(stored.data()), DigestTextLength) == digest;
}

// The handle is closed when this returns, so WriteFileAtomically can then flush and move the file
// by its path.
void WriteTemporaryFile(const std::filesystem::path& path, std::string_view bytes) {
  WinError error = 0;
  const UniqueHandle file = CreateSharedWrite(path, error);
  if (!file || WriteAll(file, bytes) != 0) {
    ThrowError("Could not save the launcher data. Check the folder permissions and free space.");
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return std::nullopt;
  uint64_t length = 0;
  // The limit is tested before the buffer is sized, so an oversized file costs no memory and the
  // cast to size_t below works on a bounded value.
  if (ReadFileLength(file, length) != 0 || length > maxBytes) return std::nullopt;
  // For a length of 10 the buffer holds 11 bytes: a read of 11 means the file grew, 9 that it
  // shrank, and both give none. The spare byte is dropped before returning.
  std::string bytes(static_cast<size_t>(length) + 1, '\0');
  const std::optional<size_t> read = ReadFull(file, std::as_writable_bytes(std::span(bytes)));
  if (!read || *read != length) return std::nullopt;
  bytes.pop_back();
  return bytes;
}

UniqueHandle LockInstallation(const std::filesystem::path& stateFolder) {
  const std::filesystem::path lockPath = stateFolder / LockFileName;
  EnsureNoReparsePoints(lockPath);
  WinError error = 0;
  UniqueHandle lock = OpenExclusiveAlways(lockPath, error);
  if (!lock) {
    ThrowWindowsErrorCode("Unable to lock the installation. Close any other VEXA Launcher using this folder", error);
  }
  return lock;
}

std::optional<std::string> ReadInstalledRecordText(const std::filesystem::path& stateFolder) {
  const std::filesystem::path recordPath = stateFolder / InstalledRecordName;
  EnsureNoReparsePoints(recordPath);
  if (!std::filesystem::exists(std::filesystem::status(recordPath))) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(recordPath);
  if (size > MaxInstalledRecordBytes) ThrowError("The local installation record is invalid.");
  std::optional<std::string> text = ReadExactly(recordPath, static_cast<size_t>(size));
  // A failed read must raise, because none tells the caller that there is no record at all.
  if (!text) ThrowError("Could not read the local installation record.");
  return text;
}

std::vector<Entry> ReadPendingFiles(const std::filesystem::path& stateFolder) {
  const std::filesystem::path marker = PendingMarkerOf(stateFolder);
  const std::filesystem::path recordPath = PendingFilesOf(stateFolder);
  EnsureNoReparsePoints(marker);
  EnsureNoReparsePoints(recordPath);
  const FileKind record = QueryFileKind(recordPath);
  if (record == FileKind::None) return {};
  // Only a regular file counts as a marker. Without one the record is stale, and it is deleted
  // only if it is a regular file itself.
  if (QueryFileKind(marker) != FileKind::Regular) {
    // The apply that wrote it finished, or never moved a file: nothing to remember.
    if (record == FileKind::Regular) std::filesystem::remove(recordPath);
    return {};
  }
  if (record != FileKind::Regular) return {};
  const uintmax_t size = std::filesystem::file_size(recordPath);
  // An oversized record counts as nothing pending, whereas ReadInstalledRecordText raises for one.
  if (size > MaxPendingFilesBytes) return {};
  const std::optional<std::string> text = ReadExactly(recordPath, static_cast<size_t>(size));
  if (!text) ThrowError("Could not read the local installation record.");
  return ParsePendingFiles(*text);
}

void SyncStagedReleaseDigest(const std::filesystem::path& stateFolder, const std::filesystem::path& stagingFolder,
                             std::string_view fileListText) {
  const std::filesystem::path digestPath = stateFolder / StagedDigestName;
  EnsureNoReparsePoints(digestPath);
  EnsureNoReparsePoints(stagingFolder);

  Sha256 hash;
  hash.Update(fileListText.data(), fileListText.size());
  const std::string digest = FinishHexDigest(hash);
  // A digest file that is missing or cannot be opened counts as a mismatch, so the staging folder
  // is cleared in that case too.
  if (HoldsDigest(digestPath, digest)) return;

  // The staging folder was filled for another file list (or nobody knows for which).
  if (std::filesystem::is_directory(std::filesystem::status(stagingFolder))) RemoveTree(stagingFolder);
  // The digest is written only after the old folder is gone. If the removal fails or is
  // interrupted, the old digest still mismatches and the next call clears again; the other order
  // would pass leftover files off as belonging to this list.
  WriteFileAtomically(digestPath, digest);
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary = target;
  // The temporary file sits beside the target, so the final move stays on one volume. The process
  // id keeps two processes from writing to the same temporary name.
  temporary += L"." + std::to_wstring(CurrentProcessId()) + TemporarySuffix;
  EnsureNoReparsePoints(temporary);
  try {
    WriteTemporaryFile(temporary, bytes);
    // The contents must reach the disk before the move, or a power loss could leave the target's
    // name on incomplete data.
    FlushFile(temporary);
    ReplaceFileByMove(temporary, target);
  } catch (...) {
    // This covers a failed write, flush or move alike; the quiet delete lets the original error
    // reach the caller.
    DeleteFileQuietly(temporary);
    throw;
  }
}

void ReplaceFileByMove(const std::filesystem::path& source, const std::filesystem::path& target) {
  EnsureNoReparsePoints(source);
  EnsureNoReparsePoints(target);
  if (const WinError error = MoveReplacingWriteThrough(source, target); error != 0) {
    ThrowWindowsErrorCode("Unable to replace a game or launcher file. Close the game and try again", error);
  }
}

void RemoveTree(const std::filesystem::path& folder) {
  // A link given as the folder is removed itself; its target's contents are never enumerated.
  const PathAttributes self = ReadPathAttributes(folder);
  // When the attributes cannot be read, as for a missing folder, control falls through and
  // directory_iterator raises the error.
  if (self.error == 0 && (self.value & FileAttributeReparsePoint)) {
    RemoveEntry(folder, self.value);
    return;
  }

  // The paths are gathered before anything is deleted, because whether a running directory
  // iterator notices removals is unspecified.
  std::vector<std::filesystem::path> children;
  for (const std::filesystem::directory_entry& child : std::filesystem::directory_iterator(folder)) {
    children.push_back(child.path());
  }
  for (const std::filesystem::path& child : children) {
    const PathAttributes attributes = ReadPathAttributes(child);
    if (attributes.error != 0) ThrowWindowsErrorCode("Unable to check a temporary file", attributes.error);
    // RemoveFound calls back into RemoveTree for a plain subfolder, so the tree is emptied depth
    // first. An error part way leaves what was already deleted gone.
    RemoveFound(child, attributes.value);
  }
  RemoveEmptyFolder(folder);
}

void RemoveFound(const std::filesystem::path& path, uint32_t attributes) {
  const bool isFolder = (attributes & FileAttributeDirectory) != 0;
  const bool isLink = (attributes & FileAttributeReparsePoint) != 0;
  // A link to a folder carries both attributes, so testing the folder bit alone would descend into
  // the link's target.
  if (isFolder && !isLink) {
    RemoveTree(path);
  } else {
    RemoveEntry(path, attributes);
  }
}

}  // namespace vexa
