/*
 * Reads each file once on worker threads and, from the same blocks, computes its SHA-256 and,
 * where asked, its chunk index, its packed form and its copy. HashFiles hands out the jobs by
 * size, and HashOne takes one file from opening to result. The file's identity is compared with
 * the expected one before the first read and with itself after the last, so a file seen to change
 * raises instead of giving a digest.
 */
#include "tools/publish/release/file_hashing.h"

#include <algorithm>
#include <numeric>

#include "core/errors.h"
#include "transfer/worker_pool.h"
#include "tools/publish/release/chunk_indexing.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {
namespace {

const CancelFlag NeverCancelled{false};

[[noreturn]] void ThrowFileChanged(const std::string& name) {
  ThrowError(std::string(FileChangedMessage) + "\n  " + Quoted(name));
}

// A hard link raises the inode's change time, so only a copy compares it with the walk's.
bool IsFileTheWalkFound(const FileIdentity& found, const FileIdentity& expected, Placement placement) {
  return found.device == expected.device && found.inode == expected.inode && found.size == expected.size &&
         found.modifiedNs == expected.modifiedNs && (placement == Placement::HardLink || found.changedNs == expected.changedNs);
}

HashedFile HashOne(const HashJob& job, const HashOptions& options, std::vector<std::byte>& buffer,
                    const std::atomic<bool>& stop) {
  // With hard links the new name is made first and then read, so the hashed bytes are those of the
  // inode the release holds, even if the source path is replaced meanwhile. The identity is taken
  // after linking, so the link's own change time does not count as a change.
  const std::filesystem::path& readPath = options.placement == Placement::HardLink ? job.target : job.source;
  if (options.placement == Placement::HardLink) HardLink(job.source, job.target);
  const UniqueFd file = *OpenForReading(readPath, /*noFollow=*/true);
  const FileIdentity before = IdentityOf(file, readPath);
  if (!IsFileTheWalkFound(before, job.expected, options.placement)) ThrowFileChanged(job.name);
  AdviseSequentialRead(file);

  UniqueFd copy;
  if (options.placement == Placement::Copy) copy = CreateNewFile(job.target, 0644);
  Sha256Stream hash;
  std::optional<FilePacker> packer;
  if (options.packing != nullptr && job.packing != PackForm::None) {
    // Each thread makes one compressor at its first packed job and reuses it for later files.
    thread_local std::optional<ZstdCompressor> compressor;
    if (!compressor) compressor.emplace();
    packer.emplace(*options.packing, *compressor, job.packing, job.expected.size);
  }
  std::optional<ChunkIndexer> chunks;
  // A chunked pack receives its bytes through the indexer's sink, one complete chunk at a time,
  // while a whole pack takes the raw blocks in the loop below. The two routes exclude each other,
  // so no byte is packed twice.
  if (job.chunked && packer && job.packing == PackForm::Chunked) {
    chunks.emplace(DefaultChunkerParameters,
                   [&](std::span<const std::byte> chunk, const ChunkRecord& record) { packer->AddChunk(chunk, record); });
  } else if (job.chunked) {
    chunks.emplace();
  }
  const bool packsWhole = packer && job.packing == PackForm::Whole;
  uint64_t total = 0;
  for (;;) {
    // Checked before each block, so a raised stop flag ends even a very large file early.
    CheckCancelled(NeverCancelled, &stop);
    const size_t read = ReadSome(file, buffer, readPath);
    if (read == 0) break;
    const std::span<const std::byte> block(buffer.data(), read);
    hash.Update(block.data(), block.size());
    if (chunks) chunks->Update(block);
    if (packsWhole) packer->Update(block);
    if (copy) WriteAll(copy, block, job.target);
    total += read;
    if (options.progress != nullptr) options.progress->AddBytes(read);
    if (options.afterBlock) options.afterBlock(job.source, total);
  }
  // Whatever wrote to the file meanwhile moved its size or its times, or made it end elsewhere.
  if (total != before.size || IdentityOf(file, readPath) != before) ThrowFileChanged(job.name);
  if (copy) CloseWritten(copy, job.target);
  if (options.progress != nullptr) options.progress->FileDone();
  HashedFile hashed{hash.Finish(), std::nullopt, std::nullopt};
  // The indexer must finish before the packer: its Finish may close a tail chunk, which still
  // passes through the sink to AddChunk. In the other order that chunk would reach a packer
  // already finished.
  if (chunks) hashed.chunks = chunks->Finish();
  if (packer) hashed.packed = packer->Finish();
  return hashed;
}

}  // namespace

std::vector<HashedFile> HashFiles(const std::vector<HashJob>& jobs, const HashOptions& options) {
  // Positions are sorted instead of the jobs, so results keep the caller's order. Sizes 5, 90 and
  // 40 give the order 1, 2, 0, and digests[0] still belongs to jobs[0].
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The largest first, so that no thread starts a big file while the others run out of work.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].expected.size > jobs[b].expected.size; });

  std::vector<HashedFile> digests(jobs.size());
  RunWorkersOn(options.threads, order.size(), NeverCancelled, [&](uint64_t k, const std::atomic<bool>& stop) {
    thread_local std::vector<std::byte> buffer;
    buffer.resize(options.blockSize);
    const size_t index = order[k];
    // Each task writes only its own element of a vector sized beforehand, so the threads need no
    // lock here.
    digests[index] = HashOne(jobs[index], options, buffer, stop);
  });
  return digests;
}

}  // namespace vexa::publish
