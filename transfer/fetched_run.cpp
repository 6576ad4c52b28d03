/*
 * Downloads one run of chunks as a single byte range, raw or packed, and holds it in memory until
 * every chunk has passed its SHA-256 check. Only then is the run written to the staged copy,
 * through a handle opened for that write. An answer or content that cannot be used ends in an
 * empty result with the copy untouched, while cancellation, interruption and write errors are
 * thrown.
 */
#include "transfer/fetched_run.h"

#include <optional>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "core/packed_frame.h"
#include "transfer/download.h"
#include "transfer/file_request.h"

namespace vexa {
namespace fs = std::filesystem;
namespace {

// Bytes [start, end) of the run, as the server sent them, read into memory.
std::vector<std::byte> ReadRun(const Entry& entry, FileAnswer& answer, uint64_t start, uint64_t end,
                               const TransferContext& transfer, DeltaProgress& progress) {
  std::vector<std::byte> bytes;
  bytes.reserve(static_cast<size_t>(end - start));
  std::vector<std::byte> buffer(ReadBufferSize);
  // Positions are dropped because these bytes are only in memory and, for a packed run, lie at
  // offsets of the object, not of the file. The opening report of ReadFileBody carries 0 bytes and
  // is filtered out.
  const TransferContext reading{transfer.cancel, transfer.stop, buffer, [&progress](uint64_t, uint64_t received) {
                                  if (received != 0) progress.Received(received);
                                }};
  ReadFileBody(entry.path, answer.response, {start, end}, reading,
               [&bytes](std::span<const std::byte> block) { bytes.insert(bytes.end(), block.begin(), block.end()); });
  return bytes;
}

}  // namespace

void StagedWriter::Write(uint64_t at, std::span<const std::byte> block) {
  // position_ starts at UINT64_MAX, so the first write sets the position. After 100 bytes at 500
  // it is 600, and a write at 600 skips the move.
  if (at != position_) MoveStagedPosition(file_, at);
  WriteStagedBlock(file_, block);
  position_ = at + block.size();
}

bool ChunkMatches(std::span<const std::byte> bytes, const ChunkDigest& expected) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return FinishDigest(hash) == expected;
}

// Written at its place at once, so that a launcher stopped before the writer reaches it keeps it:
// the next run finds it there.
FetchedRun FetchRun(const ReleaseFiles& files, const Entry& entry, const ChunkIndex& index, const RunOrigin& origin,
                    const DeltaStep& step, const fs::path& stagedPath, const TransferContext& transfer,
                    DeltaProgress& progress) {
  FetchedRun run{true, {}};
  if (origin.packed == nullptr) {
    FileAnswer answer = RequestFileBytes(files, entry, step.start, step.end, transfer);
    if (answer.kind != AnswerKind::Range) {
      answer.response.Close();  // its body is not read
      return {};
    }
    run.bytes = ReadRun(entry, answer, step.start, step.end, transfer, progress);
  } else {
    const std::vector<uint64_t>& offsets = origin.index->offsets;
    const uint64_t start = offsets[step.firstChunk];
    // offsets needs one entry past the run's last chunk: 3 chunks from chunk 2 span offsets[2] to
    // offsets[5].
    const uint64_t end = offsets[step.firstChunk + step.chunkCount];
    std::optional<FileAnswer> requested;
    try {
      requested = RequestObjectBytes(files, entry.path, origin.packed->sha256, origin.packed->size, start, end, transfer);
    } catch (const TransferFault& fault) {
      // A release whose packed object is gone (404, 410) still has the file's raw bytes.
      if (fault.kind() == FaultKind::HttpStatus && (fault.status() == 404 || fault.status() == 410)) return {};
      throw;
    }
    FileAnswer& answer = *requested;
    if (answer.kind != AnswerKind::Range) {
      answer.response.Close();
      return {};
    }
    const std::vector<std::byte> packed = ReadRun(entry, answer, start, end, transfer, progress);
    run.bytes.resize(static_cast<size_t>(step.end - step.start));
    FrameDecoder decoder;
    size_t out = 0;
    for (size_t c = step.firstChunk; c < step.firstChunk + step.chunkCount; ++c) {
      const PackedChunk& chunk = origin.index->packed.chunks[c];
      // offsets count from the start of the object, packed from the start of the run: offset 1500
      // in a run starting at 1000 is at 500.
      const std::span<const std::byte> in =
          std::span(packed).subspan(static_cast<size_t>(offsets[c] - start), chunk.packedLength);
      if (UnpackChunk(decoder, chunk, in, std::span(run.bytes).subspan(out, chunk.length)) != FrameFault::None) {
        return {};
      }
      out += chunk.length;
    }
  }

  size_t offset = 0;
  // Raw and decoded bytes both pass here and are checked against the file's own index, so decoding
  // to the right length is not enough to be written.
  for (size_t c = step.firstChunk; c < step.firstChunk + step.chunkCount; ++c) {
    const ChunkRecord& chunk = index.chunks[c];
    if (!ChunkMatches(std::span(run.bytes).subspan(offset, chunk.length), chunk.sha256)) return {};
    offset += chunk.length;
  }
  transfer.CheckCancelled();
  // A handle opened here has its own file position, so writes through other handles do not move
  // it.
  const UniqueHandle file = OpenStagedCopy(stagedPath);
  StagedWriter(file).Write(step.start, run.bytes);
  return run;
}

}  // namespace vexa
