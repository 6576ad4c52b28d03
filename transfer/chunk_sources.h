// The local files that one run's chunked updates take chunks from (each file's installed version,
// and the installed files the new release drops), and what each holds, chunk by chunk. Each is
// read at most once per run for one set of chunker parameters, however many files with an index
// look into it and however often a file is tried again. Platform-free: the scan is passed in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/chunk_index.h"
#include "transfer/delta_plan.h"
#include "transfer/file_update.h"
#include "transfer/layer.h"

namespace vexa {

// One chunk of a local file.
struct ScannedChunk {
  ChunkDigest sha256{};
  uint64_t offset = 0;
  uint32_t length = 0;

  friend bool operator==(const ScannedChunk&, const ScannedChunk&) = default;
};

// The chunks of one local file, in file order, as cut with these parameters.
struct ScannedChunks {
  ChunkerParameters parameters;
  std::vector<ScannedChunk> chunks;
};

// Bytes read so far by one scan (reported after every block).
using ScanProgress = std::function<void(uint64_t bytesRead)>;

// The chunks a chunk index says its file holds, at the offsets their lengths add up to: what a
// scan of that file finds while it still has the bytes the index describes.
ScannedChunks ChunksOfIndex(const ChunkIndex& index);

class ChunkSources {
 public:
  // Reads one local file: its chunks with the parameters (none for a file that is not there).
  using Scan = std::function<ScannedChunks(const std::filesystem::path& path, const ChunkerParameters& parameters,
                                           const ScanProgress& progress)>;
  // The size of a local file to scan, for progress (0 when it is not a regular file).
  using SizeOf = std::function<uint64_t(const std::filesystem::path& path)>;

  // removedFiles: the installation's files of the installed release that the new release drops.
  explicit ChunkSources(std::vector<std::wstring> removedFiles = {});

  // The local files a file's chunks may come from, numbered as LocalChunk::source counts them: the
  // file's installed version (its local path) first, then the removed files.
  std::vector<std::filesystem::path> SourcesOf(const FileUpdate& update) const;

  // What a file holds when that is known without reading it (a kept chunk map of a file whose
  // bytes are trusted, or what an earlier read found): no scan reads it with these parameters.
  void Know(const std::wstring& path, ScannedChunks chunks);

  // Bytes of the file's sources that Find would still read with these parameters.
  uint64_t BytesToScan(const FileUpdate& update, const ChunkerParameters& parameters, const SizeOf& sizeOf) const;

  // Adds to local the index's chunks found in the file's sources (a chunk local knows already
  // keeps its place), scanning those not yet read with the index's parameters (progress: bytes
  // read by this call's scans together). Without a scan, only what is known is added.
  void Find(const FileUpdate& update, const ChunkIndex& index, const Scan& scan, const ScanProgress& progress,
            LocalChunks& local);

  // How many times a scan has read a file (for tests and benchmarks).
  size_t scans() const { return scans_; }

 private:
  using Key = std::pair<std::wstring, std::vector<uint32_t>>;
  static Key KeyOf(const std::filesystem::path& path, const ChunkerParameters& parameters);

  std::vector<std::wstring> removedFiles_;
  std::map<Key, ScannedChunks> known_;
  size_t scans_ = 0;
};

}  // namespace vexa
