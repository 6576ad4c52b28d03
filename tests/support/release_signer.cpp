/*
 * Makes a throwaway P-256 key pair with Windows CNG and signs text with it. The constructor opens
 * the provider, finalizes the pair and copies its public half into key_. Both signing methods then
 * hash the text, sign the digest and encode the raw r-then-s result as DER.
 */
#include "tests/support/release_signer.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/hashing.h"
#include "core/signature_der.h"

namespace vexa::test {
namespace {

// Errors and warnings are negative NTSTATUS values; success and informational codes pass.
void Check(NTSTATUS status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string(what) + " failed");
}

EcdsaSignature SignDigest(void* keyPair, const Sha256Digest& digest) {
  EcdsaSignature signature{};
  ULONG written = 0;
  // Wine's provider reports a size of 32 when asked, so the buffer is given at its real size.
  Check(BCryptSignHash(keyPair, nullptr, const_cast<UCHAR*>(digest.data()), static_cast<ULONG>(digest.size()),
                       signature.data(), static_cast<ULONG>(signature.size()), &written, 0),
        "BCryptSignHash");
  // The array starts zeroed, so a shorter result would leave zeros that get encoded as part of the
  // signature.
  if (written != signature.size()) throw std::runtime_error("BCryptSignHash wrote an unexpected size");
  return signature;
}

Sha256Digest DigestOf(std::string_view text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return FinishDigest(hash);
}

}  // namespace

void ReleaseSigner::CloseProvider::operator()(void* provider) const { BCryptCloseAlgorithmProvider(provider, 0); }
void ReleaseSigner::DestroyKey::operator()(void* key) const { BCryptDestroyKey(key); }

ReleaseSigner::ReleaseSigner() {
  BCRYPT_ALG_HANDLE provider = nullptr;
  Check(BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
  provider_.reset(provider);
  BCRYPT_KEY_HANDLE keyPair = nullptr;
  Check(BCryptGenerateKeyPair(provider, &keyPair, 256, 0), "BCryptGenerateKeyPair");
  // Owned before the next checks, so a throw from any of them still destroys the key and then
  // closes the provider.
  keyPair_.reset(keyPair);
  Check(BCryptFinalizeKeyPair(keyPair, 0), "BCryptFinalizeKeyPair");
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  ULONG written = 0;
  Check(BCryptExportKey(keyPair, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()), &written,
                        0),
        "BCryptExportKey");
  // The blob is a header followed by x and then y, 32 bytes each.
  const UCHAR* point = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
  std::copy(point, point + 32, key_.x.begin());
  std::copy(point + 32, point + 64, key_.y.begin());
}

std::string ReleaseSigner::Sign(std::string_view text) const {
  return EncodeSignatureDer(SignDigest(keyPair_.get(), DigestOf(text)));
}

std::string ReleaseSigner::SignShort(std::string_view text, ShortNumber which) const {
  const Sha256Digest digest = DigestOf(text);
  const size_t first = which == ShortNumber::R ? 0 : EcdsaP256NumberBytes;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    // ECDSA draws a new random number for each signature, so the same digest gives a different r
    // and s on every pass. A zero leading byte means that number fits in 31 bytes.
    const EcdsaSignature signature = SignDigest(keyPair_.get(), digest);
    if (signature[first] == 0) return EncodeSignatureDer(signature);
  }
  throw std::runtime_error("no signature with a short number came out");
}

}  // namespace vexa::test
