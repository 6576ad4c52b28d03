/*
 * Compresses test bytes with zstd, either chunk by chunk with a matching packed index or as one
 * frame. A packed chunk carries no offset, so the object's bytes and the records are appended in
 * the same order.
 */
#include "tests/support/packed_objects.h"

#include <stdexcept>

#include <zstd.h>

#include "tests/support/test_release.h"

namespace vexa::test {
namespace {

std::string Frame(std::string_view bytes) {
  // Sized to zstd's worst case so that the frame fits even for incompressible bytes, then cut to
  // the real size.
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  const size_t size = ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd could not compress a test chunk");
  frame.resize(size);
  return frame;
}

}  // namespace

PackedForm PackChunks(std::string_view bytes, const ChunkerParameters& parameters) {
  PackedForm form;
  const ChunkIndex chunks = ChunkIndexOf(bytes, parameters);
  form.packed.parameters = parameters;
  form.packed.fileSize = bytes.size();
  uint64_t offset = 0;
  for (const ChunkRecord& chunk : chunks.chunks) {
    const std::string_view raw = bytes.substr(offset, chunk.length);
    const std::string frame = Frame(raw);
    // With a margin of 3, a 1000-byte chunk keeps a frame of 970 bytes but is stored raw at 971.
    const bool stored = frame.size() * 100 > raw.size() * (100 - PackedChunkMarginPercent);
    form.object += stored ? std::string(raw) : frame;
    form.packed.chunks.push_back(
        PackedChunk{chunk.length, static_cast<uint32_t>(stored ? raw.size() : frame.size()), chunk.sha256});
    offset += chunk.length;
  }
  form.packed.packedSize = form.object.size();
  form.index = FormatPackedIndex(form.packed);
  return form;
}

PackedForm PackWhole(std::string_view bytes) {
  PackedForm form;
  form.object = Frame(bytes);
  return form;
}

}  // namespace vexa::test
