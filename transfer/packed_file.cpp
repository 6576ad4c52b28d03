/*
 * Builds a small file's staged copy from one packed object held in memory: fetch, decode, hash,
 * then write. The disk is not written until the digest matches, so each false return leaves the
 * raw download free to start. Decoder and buffers come from a mutex-guarded pool and go back when
 * the Lease is destroyed, also on an exception, so the pool must outlive its leases.
 */
#include "transfer/packed_file.h"

#include "core/file_system.h"
#include "core/hashing.h"
#include "transfer/download.h"
#include "transfer/file_request.h"

namespace vexa {
namespace fs = std::filesystem;

PackedFileBuffers::Lease PackedFileBuffers::Take() {
  std::unique_ptr<Set> set;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      set = std::move(free_.back());
      free_.pop_back();
    }
  }
  // Allocated outside the lock, which guards only the free list.
  if (!set) set = std::make_unique<Set>();
  return Lease(*this, std::move(set));
}

void PackedFileBuffers::Return(std::unique_ptr<Set> set) {
  if (!set) return;
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(set));
}

bool PreparePackedFile(const fs::path& stagedPath, const Entry& entry, const ReleaseFiles& files,
                       const TransferContext& transfer, PackedFileBuffers& buffers) {
  if (!entry.packed || entry.packed->index || entry.size > MaxWholePackedFileBytes) return false;
  transfer.CheckCancelled();
  if (QueryFileKind(stagedPath) != FileKind::None) return false;

  PackedFileBuffers::Lease set = buffers.Take();
  const PackedName& packed = *entry.packed;
  if (FetchObject(files, entry.path, packed.sha256, packed.size, transfer, set->packed) != ObjectAnswer::Received ||
      set->packed.size() != packed.size) {
    return false;
  }
  // A reused set may still hold the previous file's bytes; resizing gives the decoder exactly
  // entry.size bytes to fill.
  set->file.resize(static_cast<size_t>(entry.size));
  if (set->decoder.Decode(std::as_bytes(std::span(set->packed)), set->file) != FrameFault::None) return false;
  Sha256 hash;
  hash.Update(set->file.data(), set->file.size());
  if (FinishHexDigest(hash) != entry.sha256) return false;

  transfer.CheckCancelled();
  if (stagedPath.has_parent_path()) fs::create_directories(stagedPath.parent_path());
  bool created = false;
  const UniqueHandle file = OpenOrCreateStagedCopy(stagedPath, created);
  try {
    // Cut to zero whether the copy was just created or appeared after the check above.
    CutStagedCopy(file, 0);
    WriteStagedBlock(file, set->file);
    FlushFile(file);
  } catch (...) {
    // Nothing half-written stays behind for the raw download to resume.
    uint64_t length = 0;
    // A copy of full length is kept, since its bytes were verified in memory: if the flush fails
    // after 4,096 of 4,096 bytes, they stay, while 1,000 of 4,096 are cut to zero.
    if (ReadFileLength(file, length) != 0 || length != entry.size) {
      CutStagedCopy(file, 0);
    }
    throw;
  }
  transfer.Report(entry.size, 0);
  return true;
}

}  // namespace vexa
