// A release file with a whole-file packed object (one zstd frame of a file of at most 4 MiB):
// fetched packed with one request, decoded in memory, checked against the file's SHA-256 and
// written to its staged copy whole, or left to the raw download when the packed object cannot be
// used.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/packed_frame.h"
#include "core/release_list.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

// The decoders and buffers of the files being fetched packed at one time, each reused by the next
// file: no more of them than files fetched at once.
class PackedFileBuffers {
 public:
  struct Set {
    FrameDecoder decoder;
    std::string packed;
    std::vector<std::byte> file;
  };

  class Lease {
   public:
    Lease(PackedFileBuffers& owner, std::unique_ptr<Set> set) : owner_(owner), set_(std::move(set)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { owner_.Return(std::move(set_)); }
    Set& operator*() { return *set_; }
    Set* operator->() { return set_.get(); }

   private:
    PackedFileBuffers& owner_;
    std::unique_ptr<Set> set_;
  };

  Lease Take();

 private:
  void Return(std::unique_ptr<Set> set);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Set>> free_;
};

// Leaves a verified, flushed staged copy of the file from its packed object (entry.packed, with no
// index) and returns true; false, touching nothing, when the raw download is to take the file
// instead: a staged copy is there already (the raw download goes on with it), the server does not
// have the object (404, 410), its body is of another length, it does not decode to the file's size,
// or the bytes have another SHA-256. Every other answer fails as the file's own requests fail. The
// received bytes are reported as (0, bytes), the file as (its size, 0) once it is staged.
bool PreparePackedFile(const std::filesystem::path& stagedPath, const Entry& entry, const ReleaseFiles& files,
                       const TransferContext& transfer, PackedFileBuffers& buffers);

}  // namespace vexa
