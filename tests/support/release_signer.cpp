#include "tests/support/release_signer.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/core/hashing.h"
#include "engine/core/signature_der.h"

namespace vexa::test {
namespace {

void Check(NTSTATUS status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string(what) + " failed");
}

std::string Base64(std::string_view bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text.push_back(Alphabet[(group >> 18) & 63]);
    text.push_back(Alphabet[(group >> 12) & 63]);
    text.push_back(i + 1 < bytes.size() ? Alphabet[(group >> 6) & 63] : '=');
    text.push_back(i + 2 < bytes.size() ? Alphabet[group & 63] : '=');
  }
  return text;
}

EcdsaSignature SignDigest(void* keyPair, const Sha256Digest& digest) {
  EcdsaSignature signature{};
  ULONG written = 0;
  // Wine's provider reports a size of 32 when asked, so the buffer is given at its real size.
  Check(BCryptSignHash(keyPair, nullptr, const_cast<UCHAR*>(digest.data()), static_cast<ULONG>(digest.size()),
                       signature.data(), static_cast<ULONG>(signature.size()), &written, 0),
        "BCryptSignHash");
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
  keyPair_.reset(keyPair);
  Check(BCryptFinalizeKeyPair(keyPair, 0), "BCryptFinalizeKeyPair");
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  ULONG written = 0;
  Check(BCryptExportKey(keyPair, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()), &written,
                        0),
        "BCryptExportKey");
  const UCHAR* point = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
  std::copy(point, point + 32, key_.x.begin());
  std::copy(point + 32, point + 64, key_.y.begin());
}

std::string ReleaseSigner::KeyText() const {
  // SubjectPublicKeyInfo of an uncompressed P-256 point: a fixed start, then x and y.
  static constexpr unsigned char Start[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                            0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                            0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  std::string info(reinterpret_cast<const char*>(Start), sizeof(Start));
  info.append(key_.x.begin(), key_.x.end());
  info.append(key_.y.begin(), key_.y.end());
  return Base64(info);
}

std::string ReleaseSigner::Sign(std::string_view text) const {
  return EncodeSignatureDer(SignDigest(keyPair_.get(), DigestOf(text)));
}

std::string ReleaseSigner::SignShort(std::string_view text, ShortNumber which) const {
  const Sha256Digest digest = DigestOf(text);
  const size_t first = which == ShortNumber::R ? 0 : EcdsaP256NumberBytes;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const EcdsaSignature signature = SignDigest(keyPair_.get(), digest);
    if (signature[first] == 0) return EncodeSignatureDer(signature);
  }
  throw std::runtime_error("no signature with a short number came out");
}

}  // namespace vexa::test
