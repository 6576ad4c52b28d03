// The digests of a game build's files, computed on every core while each file is read exactly
// once: its bytes go into the hash, into the chunk index of a file that gets one, into its packed
// object and, when the release gets copies, into the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/chunk_index.h"
#include "tools/publish/release/file_packing.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/progress_report.h"

namespace vexa::publish {

// How a file reaches the release folder.
enum class Placement {
  Copy,      // a new file written from the bytes that were hashed
  HardLink,  // a second name of the same file, made before it is hashed
};

struct HashJob {
  std::string name;                  // named in messages (the release path)
  std::filesystem::path source;      // the file of the game build
  std::filesystem::path target;      // its place in the release folder (the folder exists)
  FileIdentity expected;             // the file as the walk of the game folder found it
  bool chunked = false;              // the file gets a chunk index
  // The file's packed object, made when options.packing is given: Chunked needs chunked.
  PackForm packing = PackForm::None;
};

struct HashedFile {
  std::string sha256;
  std::optional<ChunkIndex> chunks;  // for a chunked job
  std::optional<PackedFile> packed;  // for a job with packing, when its object pays
};

struct HashOptions {
  Placement placement = Placement::Copy;
  uint64_t threads = 1;
  size_t blockSize = size_t{1} << 20;
  ProgressReport* progress = nullptr;
  // Packed objects, made for the jobs that ask for one; none: no job gets one.
  const PackingSettings* packing = nullptr;
  // Called after every block with the source and the bytes of it read so far; lets a test change
  // a file in the middle of its read.
  std::function<void(const std::filesystem::path&, uint64_t)> afterBlock;
};

inline constexpr char FileChangedMessage[] =
    "A file changed while it was being published; publish from a folder that nothing writes to:";

// The digest text (and chunk index) of each job's file, in job order; the largest files are taken first. Raises
// FileChangedMessage with the file's name when it is not the file the walk found, or when its
// size or times change while it is read; a symbolic link in its place is refused as well.
std::vector<HashedFile> HashFiles(const std::vector<HashJob>& jobs, const HashOptions& options);

}  // namespace vexa::publish
