// SHA-256 on the Windows cryptography service (BCrypt) with the predefined algorithm handle.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/bcrypt_status.h"
#include "core/digest_text.h"
#include "core/errors.h"
#include "core/hashing.h"

// MinGW's bcrypt.h lacks the pseudo handle that Windows 10 predefines for SHA-256.
#ifndef BCRYPT_SHA256_ALG_HANDLE
#define BCRYPT_SHA256_ALG_HANDLE ((BCRYPT_ALG_HANDLE)0x00000041)
#endif

namespace vexa {

Sha256::Sha256() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCryptSucceeded(BCryptCreateHash(BCRYPT_SHA256_ALG_HANDLE, &hash, nullptr, 0, nullptr, 0, 0))) {
    ThrowError("Unable to initialize SHA-256.");
  }
  hash_ = hash;
}

Sha256::~Sha256() { Destroy(); }

void Sha256::Destroy() {
  if (hash_ != nullptr) BCryptDestroyHash(std::exchange(hash_, nullptr));
}

Sha256::Sha256(Sha256&& other) noexcept : hash_(std::exchange(other.hash_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    Destroy();
    hash_ = std::exchange(other.hash_, nullptr);
  }
  return *this;
}

void Sha256::Update(const void* data, size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG block = static_cast<ULONG>(std::min<size_t>(size, std::numeric_limits<ULONG>::max()));
    if (hash_ == nullptr || !BCryptSucceeded(BCryptHashData(hash_, bytes, block, 0))) {
      ThrowError("SHA-256 verification failed.");
    }
    bytes += block;
    size -= block;
  }
}

Sha256Digest FinishDigest(Sha256& hash) {
  Sha256Digest digest{};
  const bool finished = hash.hash_ != nullptr &&
                        BCryptSucceeded(BCryptFinishHash(hash.hash_, digest.data(), static_cast<ULONG>(digest.size()), 0));
  // A finished hash is spent on every platform (Wine would otherwise accept it again).
  hash.Destroy();
  if (!finished) ThrowError("SHA-256 verification failed.");
  return digest;
}

std::string FinishHexDigest(Sha256& hash) { return DigestText(FinishDigest(hash)); }

}  // namespace vexa
