// The compare phase of Synchronize: which release files the installation folder lacks or holds
// differently, checked by size and SHA-256 on a few threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/chunker.h"
#include "core/release_list.h"
#include "core/types.h"
#include "engine/fast_check.h"
#include "engine/layer.h"
#include "transfer/chunk_sources.h"
#include "transfer/file_update.h"

namespace vexa {

inline constexpr wchar_t CheckingStatus[] = L"Checking game files\u2026";

// Files whose chunks the compare phase reads in the same pass as their digest, so that a chunked
// update of one that differs needs no second read of it: which ones, the chunker parameters, and
// what was found in each that is read whole and differs.
struct CompareChunkReads {
  std::function<bool(const Entry& entry)> wanted;
  ChunkerParameters parameters = DefaultChunkerParameters;
  std::vector<std::pair<std::wstring, ScannedChunks>> found;  // by local path, in release order
};

// Told the release path and the bytes read of every file the compare phase hashes, on the
// checking thread.
using HashedFileObserver = std::function<void(const std::string& path, uint64_t bytes)>;

struct CompareOptions {
  // The run's check that trusts what it recorded (engine/fast_check.h); null: every file is hashed.
  // It also names, in each update whose local file it trusts, that file's kept chunk map.
  // With it, the local and staged paths are link-checked by FastCheck::EnsureNoLinks, which
  // costs a path little more than its last component; without, each is checked from the drive
  // down (EnsureNoReparsePoints).
  FastCheck* fastCheck = nullptr;
  HashedFileObserver hashed;
};

// Checks every release file of folder on min(threads, 4) threads (at least one) and returns the
// ones to prepare in staging, in release order: local and staged paths are folder / path and
// staging / path, both refused when they pass through a link. A preserved configuration file
// that exists as a regular file is the user's and never listed.
//
// The outcome is the sequential one whatever the thread count: when checks fail, the failure
// raised is that of the first failing file in release order (files after it are not started),
// and a pause stops every file being hashed within one block. record and progress get a
// "Checking game files…" report as each file starts, after each hashed block and as each file
// is decided, naming that file; the percentage (CheckingBand) counts the bytes of every thread
// and never goes down. progress runs under a lock, possibly on a checking thread. With chunkReads,
// the files it wants have their chunks cut and hashed from the same blocks as their digest, on a
// thread of their own.
std::vector<FileUpdate> CompareFolder(const std::filesystem::path& folder, const std::filesystem::path& staging,
                                      const Release& release, uint64_t threads, const CancelFlag& cancel,
                                      Progress& record, const ProgressCallback& progress,
                                      CompareChunkReads* chunkReads = nullptr, const CompareOptions& options = {});

}  // namespace vexa
