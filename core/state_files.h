// The installation's state files, the atomic writer and tree removal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/release_list.h"
#include "core/unique_handle.h"

namespace vexa {

// Content of the pending marker: 19 bytes, line feed only.
inline constexpr std::string_view PendingMarkerContent = "update in progress\n";

// Exclusive open of stateFolder / "update.lock"; held while the returned handle lives.
UniqueHandle LockInstallation(const std::filesystem::path& stateFolder);

// The bytes of the installation record (the release list last applied, unchanged), or none when
// there is no record; ParseInstalledRecord (core/installed_record.h) reads them. Raises "The
// local installation record is invalid." for a record above MaxInstalledRecordBytes and "Could
// not read the local installation record." when it cannot be read whole.
std::optional<std::string> ReadInstalledRecordText(const std::filesystem::path& stateFolder);

// The files an interrupted apply may have put in place (core/pending_files.h), read only while
// the pending marker says an apply is under way; none otherwise, and a record left without a
// marker is deleted. Raises "Could not read the local installation record." when the record
// exists but cannot be read.
std::vector<Entry> ReadPendingFiles(const std::filesystem::path& stateFolder);

// Keeps the staging folder only when it was filled for this file list.
void SyncStagedReleaseDigest(const std::filesystem::path& stateFolder,
                             const std::filesystem::path& stagingFolder,
                             std::string_view fileListText);

// The whole file when it holds at most maxBytes; none when it cannot be opened, is longer, or
// cannot be read to the length it had when opened (one byte more shows a file that grew).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes);

// Temporary file, flush, write-through replacing move. The target is always old or new, whole.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Moves source onto target in one step, replacing an existing target, and returns when the
// move is on the disk. Never copies: both must be on one volume. Both paths pass the link check
// first. Raises "Unable to replace a game or launcher file. Close the game and try again" +
// Windows error.
void ReplaceFileByMove(const std::filesystem::path& source, const std::filesystem::path& target);

// Deletes a folder tree without following links.
void RemoveTree(const std::filesystem::path& folder);

// Deletes what was found at path with these attributes: a plain folder as a tree (RemoveTree),
// anything else, a link included, as itself.
void RemoveFound(const std::filesystem::path& path, uint32_t attributes);

}  // namespace vexa
