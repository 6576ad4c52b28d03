// SHA-256 of files and memory, the match test of a file against a release entry, and flushing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/digest_text.h"
#include "core/types.h"
#include "core/unique_handle.h"
#include "core/update_rules.h"

namespace vexa {

struct Entry;

class Sha256;

using Sha256Digest = std::array<uint8_t, DigestBytes>;

// Finishes the hash and returns the 64-character lower-case digest text. Finishing consumes the
// hash: feeding or finishing it again raises "SHA-256 verification failed.".
std::string FinishHexDigest(Sha256& hash);

// The same digest as its 32 bytes.
Sha256Digest FinishDigest(Sha256& hash);

// One SHA-256 computation on the platform's provider. Raises "Unable to initialize SHA-256."
// when it cannot be created and "SHA-256 verification failed." when data cannot be fed.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;

  void Update(const void* data, size_t size);
  void* native() const { return hash_; }

 private:
  friend Sha256Digest FinishDigest(Sha256& hash);
  void Destroy();

  void* hash_ = nullptr;
};

// Sees every block a file's digest is fed, in order, as it is read: another reader of the same
// bytes that costs no second read of the file.
using BlockObserver = std::function<void(std::span<const std::byte> block)>;

// Reads the whole file in blocks of buffer.size() and returns its digest text; observe (when
// given) sees each block.
std::string HashFile(const std::filesystem::path& path, std::span<std::byte> buffer,
                     const CancelFlag& cancel, const HashProgress& progress, const BlockObserver& observe = {});

// What is at path beside the entry: no regular file, one with the entry's size and digest, or
// one with other bytes. Hashes only a regular file of the entry's size (and none for an entry
// without a digest, which nothing matches); observe (when given) sees each block hashed.
FolderCopy CompareWithEntry(const std::filesystem::path& path, const Entry& entry, std::span<std::byte> buffer,
                            const CancelFlag& cancel, const HashProgress& progress,
                            const BlockObserver& observe = {});

// True when the file at path has the entry's size and digest.
bool FileMatchesEntry(const std::filesystem::path& path, const Entry& entry,
                      std::span<std::byte> buffer, const CancelFlag& cancel,
                      const HashProgress& progress);

// The same for a file already open for reading, read from its start (its position moves).
bool FileMatchesEntry(const UniqueHandle& file, const Entry& entry, std::span<std::byte> buffer,
                      const CancelFlag& cancel);

// Forces the file's written data to disk.
void FlushFile(const std::filesystem::path& path);

// The same through a handle the file is open for writing with.
void FlushFile(const UniqueHandle& file);

}  // namespace vexa
