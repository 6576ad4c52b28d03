// The packed object of a file (core/packed_index.h), made in the same read as its digest: a file
// with a chunk index has each chunk compressed as the chunker ends it (or stored as it is when zstd
// does not shrink it by PackedChunkMarginPercent), written to objects/ as it goes; a smaller file
// is compressed whole into memory. Either is kept only when it pays (PackedObjectMarginPercent,
// and MinWholePackedSaving for a whole-file object), under objects/<sha256 of its bytes>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <string>

#include "core/packed_index.h"
#include "tools/publish/layer.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/sha256_stream.h"

struct ZSTD_CCtx_s;

namespace vexa::publish {

class FramePool;
struct CompressedChunk;

// zstd's levels that vexa-publish offers (--pack-level); the default was chosen from the
// publishing speed against the bytes saved on real game data (docs/studio.md).
inline constexpr int MinPackLevel = 1;
inline constexpr int MaxPackLevel = 19;
inline constexpr int DefaultPackLevel = 3;

// A zstd compression context, owned; one per thread.
class ZstdCompressor {
 public:
  ZstdCompressor();  // raises "Unable to start the zstd compressor."
  ~ZstdCompressor();
  ZstdCompressor(const ZstdCompressor&) = delete;
  ZstdCompressor& operator=(const ZstdCompressor&) = delete;

  // Starts a frame of exactly contentSize bytes (declared in its header) at the level.
  void Start(int level, uint64_t contentSize);
  // Compresses more of the frame's input into out, growing it as needed; finish ends the frame.
  void Continue(std::span<const std::byte> input, std::string& out, bool finish);
  // One whole frame of the input, in place of out's contents.
  void Frame(int level, std::span<const std::byte> input, std::string& out);

 private:
  ZSTD_CCtx_s* context_ = nullptr;
};

struct PackingSettings {
  std::filesystem::path objectFolder;  // releaseFolder/objects, made with the first object
  int level = DefaultPackLevel;
  // Compresses the chunks of chunked packers (at the same level); none: each packer compresses its
  // chunks on its own thread.
  FramePool* pool = nullptr;
};

enum class PackForm { None, Whole, Chunked };

struct PackedFile {
  std::string sha256;
  uint64_t size = 0;
  std::optional<PackedIndex> index;  // a chunked packed object's; none for a whole-file one
};

class FilePacker {
 public:
  // form must be Whole (fileSize at most MaxWholePackedFileBytes) or Chunked.
  FilePacker(const PackingSettings& settings, ZstdCompressor& compressor, PackForm form, uint64_t fileSize);
  ~FilePacker();  // removes an object not yet finished
  FilePacker(const FilePacker&) = delete;
  FilePacker& operator=(const FilePacker&) = delete;

  // A whole-file packer's input, block by block.
  void Update(std::span<const std::byte> block);
  // A chunked packer's input: each chunk as the chunker ends it. With a pool, the chunk is
  // compressed there, and its frame written once those before it are.
  void AddChunk(std::span<const std::byte> chunk, const ChunkRecord& record);
  // The object, in place under its content name, or none (and nothing left behind) when it does
  // not pay or its index would be larger than launchers fetch.
  std::optional<PackedFile> Finish();

 private:
  void Write(std::span<const std::byte> bytes);
  // Writes the frame, or the chunk as it is when the frame does not shrink it by the margin.
  void WriteChunk(std::span<const std::byte> chunk, const std::string& frame, const ChunkRecord& record);
  // Writes the oldest chunk the pool holds, waiting for it.
  void WriteOldest();

  const PackingSettings& settings_;
  ZstdCompressor& compressor_;
  PackForm form_;
  uint64_t fileSize_;
  uint64_t fed_ = 0;       // a whole-file packer's input so far
  bool overrun_ = false;   // more than fileSize_ bytes came
  std::string output_;                 // a whole-file object, or the frame of the current chunk
  std::filesystem::path partial_;      // a chunked object while it is written
  UniqueFd file_;
  Sha256Stream hash_;
  PackedIndex index_;
  std::deque<std::pair<ChunkRecord, std::future<CompressedChunk>>> pending_;  // in file order
};

// Whether a packed size pays for a file of fileSize bytes (PackedObjectMarginPercent, and for a
// whole-file object MinWholePackedSaving as well).
bool PackedObjectPays(uint64_t packedSize, uint64_t fileSize, PackForm form);

}  // namespace vexa::publish
