/*
 * Finds which chunks of a new release file already lie in local files. Find goes through the
 * updated file and the removed ones, scans those not yet known for the index's parameters, and
 * adds the wanted chunks to local. Results stay in known_, shared by later calls.
 */
#include "transfer/chunk_sources.h"

#include <unordered_set>

namespace vexa {

// An index holds lengths but no offsets, so these are summed up: lengths 100, 50 and 70 start at
// 0, 100 and 150.
ScannedChunks ChunksOfIndex(const ChunkIndex& index) {
  ScannedChunks chunks{index.parameters, {}};
  chunks.chunks.reserve(index.chunks.size());
  uint64_t offset = 0;
  for (const ChunkRecord& chunk : index.chunks) {
    chunks.chunks.push_back({chunk.sha256, offset, chunk.length});
    offset += chunk.length;
  }
  return chunks;
}

ChunkSources::ChunkSources(std::vector<std::wstring> removedFiles) : removedFiles_(std::move(removedFiles)) {}

ChunkSources::Key ChunkSources::KeyOf(const std::filesystem::path& path, const ChunkerParameters& parameters) {
  return {path.wstring(),
          {parameters.minSize, parameters.averageSize, parameters.maxSize, parameters.normalization}};
}

// The order matters: Find stores a position in this list as the chunk's source, 0 for the file's
// own path and 1 upward for removed files.
std::vector<std::filesystem::path> ChunkSources::SourcesOf(const FileUpdate& update) const {
  std::vector<std::filesystem::path> sources;
  sources.reserve(removedFiles_.size() + 1);
  sources.emplace_back(update.localPath);
  for (const std::wstring& removed : removedFiles_) sources.emplace_back(removed);
  return sources;
}

void ChunkSources::Know(const std::wstring& path, ScannedChunks chunks) {
  const ChunkerParameters parameters = chunks.parameters;
  known_[KeyOf(path, parameters)] = std::move(chunks);
}

// Leaves out what is already known under these parameters, as Find does not scan it again.
uint64_t ChunkSources::BytesToScan(const FileUpdate& update, const ChunkerParameters& parameters,
                                   const SizeOf& sizeOf) const {
  uint64_t bytes = 0;
  for (const std::filesystem::path& source : SourcesOf(update)) {
    if (!known_.contains(KeyOf(source, parameters))) bytes += sizeOf(source);
  }
  return bytes;
}

void ChunkSources::Find(const FileUpdate& update, const ChunkIndex& index, const Scan& scan,
                        const ScanProgress& progress, LocalChunks& local) {
  std::unordered_set<ChunkDigest, ChunkDigestHash> wanted;
  for (const ChunkRecord& chunk : index.chunks) wanted.insert(chunk.sha256);

  const std::vector<std::filesystem::path> sources = SourcesOf(update);
  uint64_t readBefore = 0;  // by this call's earlier scans
  for (size_t i = 0; i < sources.size(); ++i) {
    const Key key = KeyOf(sources[i], index.parameters);
    auto found = known_.find(key);
    // Without a scan function, just the files already known are used.
    if (found == known_.end() && !scan) continue;
    if (found == known_.end()) {
      ++scans_;
      uint64_t readHere = 0;
      // A scan reports its own file's running total: 50 bytes into the second file, after a first
      // of 300, progress gets 350.
      ScannedChunks chunks = scan(sources[i], index.parameters, [&](uint64_t read) {
        readHere = read;
        if (progress) progress(readBefore + read);
      });
      readBefore += readHere;
      // An empty result is kept too, so a file that gave no chunks is not scanned again.
      found = known_.emplace(key, std::move(chunks)).first;
    }
    for (const ScannedChunk& chunk : found->second.chunks) {
      if (wanted.contains(chunk.sha256)) {
        local.Add(chunk.sha256, LocalChunk{static_cast<uint32_t>(i), chunk.offset, chunk.length});
      }
    }
  }
}

}  // namespace vexa
