/*
 * Hashes a file block by block with SHA-256 and returns the digest as text. BareHash owns the hash
 * object for one digest, and BareHashFile feeds it through the caller's buffer, which must not be
 * empty.
 */
#include "bench/bare_hash.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>

#include "core/unique_handle.h"

#ifndef BCRYPT_SHA256_ALG_HANDLE
#define BCRYPT_SHA256_ALG_HANDLE ((BCRYPT_ALG_HANDLE)0x00000041)
#endif

namespace vexa::bench {
namespace {

class BareHash {
 public:
  BareHash() {
    // With no buffer passed for the hash object, BCrypt allocates and frees that memory itself.
    if (BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash_, nullptr, 0, nullptr, 0, 0) < 0) {
      throw std::runtime_error("BCryptCreateHash failed");
    }
  }
  ~BareHash() { BCryptDestroyHash(hash_); }
  BareHash(const BareHash&) = delete;
  BareHash& operator=(const BareHash&) = delete;
  BCRYPT_HASH_HANDLE get() const { return hash_; }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::string BareHashFile(const std::filesystem::path& path, std::span<std::byte> buffer) {
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) throw std::runtime_error("cannot open " + path.string());
  const BareHash hash;
  DWORD read = 0;
  // A successful read of 0 bytes marks the end of the file.
  while (ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(buffer.data()), read, 0);
  }
  UCHAR digest[32];
  BCryptFinishHash(hash.get(), digest, sizeof(digest), 0);
  std::string text;
  // Room for two digits and the terminating null; byte 10 becomes "0a".
  char pair[3];
  for (UCHAR byte : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

}  // namespace vexa::bench
