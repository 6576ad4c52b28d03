// ECDSA P-256 on the Windows cryptography service (BCrypt): the key imported as an ECC public blob,
// the signature checked as r || s.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/bcrypt_status.h"
#include "core/ecdsa.h"

namespace vexa {
namespace {

// Sole owner of one algorithm provider.
class AlgorithmProvider {
 public:
  explicit AlgorithmProvider(const wchar_t* algorithm) {
    if (!BCryptSucceeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) handle_ = nullptr;
  }
  ~AlgorithmProvider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;

  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Sole owner of one key.
class CryptKey {
 public:
  CryptKey() = default;
  ~CryptKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  CryptKey(const CryptKey&) = delete;
  CryptKey& operator=(const CryptKey&) = delete;

  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

bool VerifiesEcdsaP256(const ReleaseKey& key, const Sha256Digest& digest, const EcdsaSignature& signature) {
  const AlgorithmProvider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  if (provider.get() == nullptr) return false;

  // BCRYPT_ECCKEY_BLOB (magic, key length) followed by x and y.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::copy_n(reinterpret_cast<const UCHAR*>(&header), sizeof(header), blob.begin());
  std::copy(key.x.begin(), key.x.end(), blob.begin() + sizeof(header));
  std::copy(key.y.begin(), key.y.end(), blob.begin() + sizeof(header) + 32);
  CryptKey imported;
  if (!BCryptSucceeded(BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, imported.out(), blob.data(),
                                     static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  auto* hash = const_cast<UCHAR*>(digest.data());
  auto* value = const_cast<UCHAR*>(signature.data());
  return BCryptVerifySignature(imported.get(), nullptr, hash, static_cast<ULONG>(digest.size()), value,
                               static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace vexa
