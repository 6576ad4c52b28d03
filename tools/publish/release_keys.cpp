/*
 * Makes, stores, reads and uses the ECDSA P-256 keys of the release list, on top of OpenSSL.
 * Private keys travel as PEM files; public keys as PEM files or as the one-line base64 text that
 * PublicKeyText writes and ParsePublicKeys reads. Keys read from a file or a text must pass IsP256
 * before they are returned. Signing and verifying both take SHA-256 over the exact bytes of the
 * list, so even a changed line break spoils a signature.
 */
#include "tools/publish/release_keys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <optional>

#include "engine/core/errors.h"
#include "tools/publish/posix_file.h"

namespace vexa::publish {
namespace {

constexpr size_t KeyFileLimit = 65536;

// Being an EC key is not enough: the group must be named prime256v1, so a P-384 key is refused. A
// group name that cannot be read counts as a refusal too.
bool IsP256(const EVP_PKEY* key) {
  if (key == nullptr || !EVP_PKEY_is_a(key, "EC")) return false;
  std::array<char, 64> group{};
  size_t length = 0;
  if (EVP_PKEY_get_group_name(key, group.data(), group.size(), &length) != 1) return false;
  return std::string_view(group.data(), length) == SN_X9_62_prime256v1;
}

// The BIO reads the given bytes in place, without a copy, so they must outlive it. Both callers
// keep the text in a local string and limit it to 65,536 bytes, which fits the int.
Bio MemoryBio(std::string_view bytes) {
  Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) ThrowOpenSslError("Unable to read a key");
  return bio;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The pointer belongs to the BIO, so the bytes are copied out before it is freed.
  return std::string(data, static_cast<size_t>(length));
}

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Strict base64: only the alphabet and final padding, no line breaks, a multiple of four.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock by itself skips white space around the text, so the characters are tested
  // first to keep the reading strict.
  for (char c : text) {
    if (!IsBase64Character(c)) return std::nullopt;
  }
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<size_t>(decoded) != bytes.size()) return std::nullopt;
  // EVP_DecodeBlock gives three bytes for every four characters and counts padding as zero bytes.
  // "TQ==" decodes to 3 bytes, and cutting 2 leaves the one real byte.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

PKey DecodePublicKey(std::string_view text) {
  const std::optional<std::string> der = DecodeBase64(text);
  if (der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
    PKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
    // d2i_PUBKEY moves the cursor past what it parsed; bytes left after the key refuse the whole
    // text.
    const bool whole = cursor == reinterpret_cast<const unsigned char*>(der->data()) + der->size();
    if (key && whole && IsP256(key.get())) return key;
  }
  ERR_clear_error();
  ThrowError("A release key must be the base64 text of an ECDSA P-256 public key (SubjectPublicKeyInfo), "
             "as `vexa-publish keygen` prints it.");
}

}  // namespace

PKey GenerateReleaseKey() {
  PKey key(EVP_EC_gen(SN_X9_62_prime256v1));
  if (!key) ThrowOpenSslError("Unable to make an ECDSA P-256 key");
  return key;
}

void WritePrivateKeyFile(const PKey& key, const std::filesystem::path& path) {
  Bio pem(BIO_new(BIO_s_mem()));
  if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ThrowOpenSslError("Unable to encode the private key");
  }
  const std::string text = BioText(pem.get());
  // symlink_status does not follow links, so a link that points nowhere also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    ThrowError(path.string() + " already exists: keygen never replaces a key.");
  }
  // The PEM text was written without a cipher, so mode 0600 is what keeps the key to its owner.
  UniqueFd file = CreateNewFile(path, 0600);
  WriteAll(file, std::as_bytes(std::span(text.data(), text.size())), path);
  SyncAndClose(file, path);
}

PKey ReadPrivateKeyFile(const std::filesystem::path& path) {
  const std::string text = ReadSmallFile(path, KeyFileLimit, "The key file is too large.");
  Bio bio = MemoryBio(text);
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) ThrowOpenSslError("Unable to read the private key " + path.string());
  if (!IsP256(key.get())) ThrowError(path.string() + " is not an ECDSA P-256 private key.");
  return key;
}

PKey ReadPublicKeyFile(const std::filesystem::path& path) {
  const std::string text = ReadSmallFile(path, KeyFileLimit, "The key file is too large.");
  Bio bio = MemoryBio(text);
  PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) ThrowOpenSslError("Unable to read the public key " + path.string());
  if (!IsP256(key.get())) ThrowError(path.string() + " is not an ECDSA P-256 public key.");
  return key;
}

std::string PublicKeyText(const PKey& key) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself; it is freed with OPENSSL_free
  // once the base64 has been made from it.
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) ThrowOpenSslError("Unable to encode the public key");
  // Three bytes make four characters, rounded up: 91 bytes give 93 / 3 * 4 = 124. The NUL that
  // EVP_EncodeBlock adds falls on the string's own terminator.
  std::string text(static_cast<size_t>((length + 2) / 3 * 4), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, length);
  OPENSSL_free(der);
  text.resize(static_cast<size_t>(written));
  return text;
}

std::vector<PKey> ParsePublicKeys(std::string_view text) {
  std::vector<PKey> keys;
  for (;;) {
    // For the last key this is npos, and substr then takes the rest. Empty text or a final ";"
    // leaves an empty piece, which DecodePublicKey refuses, so the result holds at least one key.
    const size_t separator = text.find(';');
    keys.push_back(DecodePublicKey(text.substr(0, separator)));
    if (separator == std::string_view::npos) break;
    text.remove_prefix(separator + 1);
  }
  if (keys.size() > MaxReleaseKeys) ThrowError("VEXA_RELEASE_KEYS holds one key, or two while keys are rotated.");
  return keys;
}

std::string SignReleaseList(const PKey& privateKey, std::string_view releaseList) {
  const DigestContext context(EVP_MD_CTX_new());
  // EVP_DigestSign runs twice: with no output it gives the greatest length, then it signs and sets
  // the real one. ECDSA signatures in DER vary in length, so the string is cut to fit at the end.
  size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(releaseList.data()),
                     releaseList.size()) != 1) {
    ThrowOpenSslError("Unable to sign the release list");
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(releaseList.data()), releaseList.size()) != 1) {
    ThrowOpenSslError("Unable to sign the release list");
  }
  signature.resize(length);
  return signature;
}

bool VerifyReleaseList(const PKey& publicKey, std::string_view releaseList, std::string_view signature) {
  const DigestContext context(EVP_MD_CTX_new());
  // A failure at any step, setting up the context included, gives false and does not raise.
  const bool valid =
      context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(releaseList.data()), releaseList.size()) == 1;
  // A malformed signature leaves OpenSSL's reasons behind; the answer is simply "not valid".
  ERR_clear_error();
  return valid;
}

}  // namespace vexa::publish
