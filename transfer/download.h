// Single-stream downloads of release files into the staging folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/release_list.h"
#include "core/unique_handle.h"
#include "transfer/file_request.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

class HttpResponse;

// An existing staged copy opened for writing, its bytes kept, while other handles read and write
// it too (the ranges of a parallel download share one copy). Raises "Could not open the
// download file" with the Windows error.
UniqueHandle OpenStagedCopy(const std::filesystem::path& path);

// The staged copy for reading and writing, created empty when missing, with one lookup of its
// name: created tells which. Raises "Could not open the download file" with the Windows error.
UniqueHandle OpenOrCreateStagedCopy(const std::filesystem::path& path, bool& created);

// Whatever the copy holds from start on is dropped; what is written next continues there.
void CutStagedCopy(const UniqueHandle& file, uint64_t start);

// Moves the copy's position, for reading or writing; raises "Could not resume writing the
// download" with the Windows error.
void MoveStagedPosition(const UniqueHandle& file, uint64_t position);

// Writes the block at the copy's position; a failed or short write raises "Could not save the
// download. Check permissions and free space" with the Windows error (a short one as disk full).
void WriteStagedBlock(const UniqueHandle& file, std::span<const std::byte> block);

// Fetches the file from start to its end into the staged copy open as file: the copy is cut at
// start, so its first start bytes are kept and nothing after them (start 0: a fresh download).
// A server that answers with the whole file (200) has it written from 0.
void DownloadFile(const ReleaseFiles& files, const Entry& entry, const UniqueHandle& file, uint64_t start,
                  const TransferContext& transfer);

// Fetches the range into the same offsets of the staged copy. False, without reading a body or
// touching the copy, when the server ignored the range (answered 200).
bool DownloadRange(const ReleaseFiles& files, const Entry& entry, const UniqueHandle& file, ByteRange range,
                   const TransferContext& transfer);

// Streams the body into the staged copy at the range's offsets, reporting each block.
void WriteResponseBody(const Entry& entry, HttpResponse& response, const UniqueHandle& file, ByteRange range,
                       const TransferContext& transfer);

// Leaves a verified, flushed staged copy at stagedPath or raises. The staged copy is opened (or
// created) once: a copy of the full size or longer is kept when it verifies and fetched again
// from 0 when it does not, a shorter one is resumed at its length.
void PrepareFile(const std::filesystem::path& stagedPath, const Entry& entry, const ReleaseFiles& files,
                 const TransferContext& transfer);

}  // namespace vexa
