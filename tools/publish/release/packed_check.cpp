/*
 * Checks packed objects by decoding them again and comparing the result with the digests of the
 * file. A caller with a chunked object first gets its index from ReadPackedIndex, then passes it
 * to CheckPackedObject; a null index there means a whole-file object. The object is read in one
 * pass that hashes it and, for a chunked one, decodes each chunk as soon as its bytes are
 * complete, so that only one chunk is held at a time. Problems are worded to follow the name of
 * the file they belong to.
 */
#include "tools/publish/release/packed_check.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/packed_frame.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {
namespace {

// Each text completes a sentence whose subject is the object or one of its chunks.
const char* FaultText(FrameFault fault) {
  switch (fault) {
    case FrameFault::None: return "decodes";
    case FrameFault::Undecodable: return "is not a zstd frame the launcher decodes";
    case FrameFault::TooLong: return "decodes to more bytes";
    case FrameFault::TooShort: return "decodes to fewer bytes";
    case FrameFault::TrailingBytes: return "has bytes after its frame";
  }
  return "";
}

std::string DigestOf(std::span<const std::byte> bytes) {
  return Sha256Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// name.index must be set, since it is read without a test.
std::optional<PackedIndex> ReadPackedIndex(const ReleaseSource& source, const PackedName& name, uint64_t fileSize,
                                           std::string& problem) {
  const std::string object = ObjectPath(name.index->sha256);
  const std::optional<std::string> bytes = ReadNamedObject(source, *name.index, "packed index", problem);
  if (!bytes) return std::nullopt;
  if (std::optional<PackedIndex> index = ParsePackedIndex(std::as_bytes(std::span(bytes->data(), bytes->size())))) {
    // An index can match its own digest and still belong to another file or object, so both sizes
    // are compared with what the release names.
    if (index->fileSize != fileSize) {
      problem = "its packed index " + object + " describes a file of " + std::to_string(index->fileSize) + " bytes";
    } else if (index->packedSize != name.size) {
      problem = "its packed index " + object + " describes a packed object of " + std::to_string(index->packedSize) +
                " bytes, not " + std::to_string(name.size);
    } else {
      return index;
    }
  } else {
    problem = "its packed index " + object + " is not a packed index launchers read";
  }
  return std::nullopt;
}

std::string CheckPackedObject(const ReleaseSource& source, const PackedName& name, const PackedIndex* index,
                              const std::vector<ChunkRecord>& fileChunks, uint64_t fileSize,
                              const std::string& fileSha256) {
  const std::string object = ObjectPath(name.sha256);
  // Compared before any reading: decoding against chunks that are not the file's would prove
  // nothing about the file.
  if (index != nullptr && ChunksOf(*index).chunks != fileChunks) {
    return "its packed index " + ObjectPath(name.index->sha256) + " does not describe its chunks";
  }
  FrameDecoder decoder;
  Sha256Stream hash;
  std::vector<std::byte> packed;  // the current chunk's bytes, or the whole object of a whole-file one
  std::vector<std::byte> chunk;
  size_t next = 0;  // the chunk being gathered
  std::string problem;
  uint64_t received = 0;
  auto unpack = [&](const PackedChunk& record) {
    // The buffer gets exactly the recorded length, so that a frame of any other length shows up as
    // a fault.
    chunk.resize(record.length);
    const FrameFault fault = UnpackChunk(decoder, record, packed, chunk);
    if (fault != FrameFault::None) {
      problem = "chunk " + std::to_string(next) + " of its packed object " + object + " " + FaultText(fault);
    } else if (DigestOf(chunk) != DigestText(record.sha256)) {
      problem = "chunk " + std::to_string(next) + " of its packed object " + object + " decodes to other bytes";
    }
    // Emptied for the next chunk's bytes; next moves on only after the messages above have used it
    // as the number of the faulty chunk.
    packed.clear();
    ++next;
  };
  const std::optional<uint64_t> size = source.ReadFile(object, [&](std::span<const std::byte> block) {
    // Every block is hashed, even after a chunk has failed, because the digest check below needs
    // the whole object.
    hash.Update(block.data(), block.size());
    received += block.size();
    // Also keeps an oversized object from filling memory.
    if (received > name.size) return;  // the size check below says what is wrong
    if (index == nullptr) {
      packed.insert(packed.end(), block.begin(), block.end());
      return;
    }
    // Blocks and chunks need not line up. With packed lengths 5 and 3 and blocks of 4 bytes, the
    // first block goes to chunk 0; the second gives it 1 byte, which completes it, and then 3
    // bytes to chunk 1. The first problem ends the decoding.
    while (!block.empty() && problem.empty() && next < index->chunks.size()) {
      const PackedChunk& record = index->chunks[next];
      const size_t take = std::min(block.size(), size_t{record.packedLength} - packed.size());
      packed.insert(packed.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(take));
      block = block.subspan(take);
      if (packed.size() == record.packedLength) unpack(record);
    }
  });
  if (!size) return "its packed object " + object + " is missing";
  // Reported ahead of a chunk's problem: when the object's bytes are not the named ones, a frame
  // that fails to decode is only a consequence.
  if (*size != name.size || hash.Finish() != name.sha256) {
    return "its packed object " + object + " does not have the listed size and SHA-256";
  }
  if (!problem.empty()) return problem;
  // A whole-file object is a single frame, decoded only once its size and digest are known to
  // match.
  if (index == nullptr) {
    chunk.resize(fileSize);
    const FrameFault fault = decoder.Decode(packed, chunk);
    if (fault != FrameFault::None) return "its packed object " + object + " " + FaultText(fault);
    if (DigestOf(chunk) != fileSha256) return "its packed object " + object + " decodes to other bytes";
  }
  return {};
}

}  // namespace vexa::publish
