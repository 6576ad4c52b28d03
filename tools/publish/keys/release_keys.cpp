/*
 * Makes, stores and reads ECDSA P-256 keys, and signs and verifies release lists with them through
 * OpenSSL. Public keys, from a file or as text, first pass the launcher's own parser and only then
 * become OpenSSL keys in ToPKey; signatures to verify likewise pass ParseSignatureDer first.
 * Private keys go through OpenSSL's PEM reader, which calls SupplyPassphrase for an encrypted one,
 * with PassphraseRequest carrying the state between the calls and back to ReadPrivateKeyFile.
 * Where a failure gets a message of its own, OpenSSL's error queue is cleared, so that old reasons
 * do not turn up in a later error.
 */
#include "tools/publish/keys/release_keys.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/release_keys.h"
#include "core/signature_der.h"
#include "tools/publish/keys/passphrase.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// Also keeps the text well within the int length that MemoryBio passes to OpenSSL.
constexpr size_t KeyFileLimit = 65536;
constexpr char InvalidKeyMessage[] =
    "A release key must be the base64 text of an ECDSA P-256 public key (SubjectPublicKeyInfo), "
    "as `vexa-publish keygen` prints it.";

// Keys on other curves are of type "EC" too, so the group name has to match as well as the type.
bool IsP256(const EVP_PKEY* key) {
  if (key == nullptr || !EVP_PKEY_is_a(key, "EC")) return false;
  std::array<char, 64> group{};
  size_t length = 0;
  if (EVP_PKEY_get_group_name(key, group.data(), group.size(), &length) != 1) return false;
  return std::string_view(group.data(), length) == SN_X9_62_prime256v1;
}

// The BIO reads straight from the caller's bytes without copying them, so they must outlive it.
Bio MemoryBio(std::string_view bytes) {
  Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) ThrowOpenSslError("Unable to read a key");
  return bio;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own memory; the returned string is a copy that outlives the
  // BIO.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

// The launcher's key as an OpenSSL key: the uncompressed point 0x04 || x || y on P-256.
PKey ToPKey(const ReleaseKey& releaseKey) {
  // 1 + 32 + 32 = 65 bytes: the marker at 0, x from 1 and y from 33.
  std::array<unsigned char, 65> point{};
  point[0] = 0x04;
  std::copy(releaseKey.x.begin(), releaseKey.x.end(), point.begin() + 1);
  std::copy(releaseKey.y.begin(), releaseKey.y.end(), point.begin() + 33);
  char group[] = SN_X9_62_prime256v1;
  // The parameters point to group and point instead of copying them, so both must live until
  // EVP_PKEY_fromdata is done. Length 0 makes OpenSSL measure the group name itself.
  std::array<OSSL_PARAM, 3> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  const PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.data()) != 1) {
    // A point that is not on the curve.
    ERR_clear_error();
    ThrowError(InvalidKeyMessage);
  }
  return PKey(key);
}

// The body of the first PEM block with this label, its lines joined without their breaks; none
// when there is no such block.
std::optional<std::string> PemBody(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  std::string body;
  bool inside = false;
  while (!text.empty()) {
    const size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    // A last line without a break takes all that is left, which ends the loop.
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!inside) {
      // Lines before the begin line are skipped, and the begin line itself is not added to the
      // body. Text that runs out before the end line gives none, even if part of a body was
      // gathered.
      inside = line == begin;
    } else if (line == end) {
      return body;
    } else {
      body += line;
    }
  }
  return std::nullopt;
}

// The signature as OpenSSL writes it, from the two numbers the launcher's reader took out of the
// DER: an ECDSA_SIG made of r and s, encoded by OpenSSL.
std::string OpenSslSignatureDer(const EcdsaSignature& numbers) {
  // Both numbers are big-endian and of fixed width, with s directly after r.
  BigNumber r(BN_bin2bn(numbers.data(), EcdsaP256NumberBytes, nullptr));
  BigNumber s(BN_bin2bn(numbers.data() + EcdsaP256NumberBytes, EcdsaP256NumberBytes, nullptr));
  EcdsaSig signature(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes over r and s only when it succeeds; after a failure the two wrappers
  // still own and free them.
  if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) {
    ThrowOpenSslError("Unable to read the signature");
  }
  // The signature owns both numbers now.
  (void)r.release();
  (void)s.release();
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which then has to be freed with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) ThrowOpenSslError("Unable to read the signature");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// OpenSSL asks for a pass phrase only when the key is encrypted, and may ask again while it tries
// its decoders: the first answer is kept for the later questions, and a terminal is asked once.
struct PassphraseRequest {
  // A reference, so the caller's optional must outlive the request.
  const std::optional<std::string>& given;
  std::string prompt;
  bool asked = false;
  bool noTerminal = false;
  std::optional<std::string> answer;

  ~PassphraseRequest() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset of memory about to be
    // freed.
    if (answer) OPENSSL_cleanse(answer->data(), answer->size());
  }
};

// OpenSSL's pem_password_cb: the length of the pass phrase written to buffer, or -1 for none.
// Nothing may be raised through OpenSSL's C code, so what went wrong stays in the request.
int SupplyPassphrase(char* buffer, int size, int /*writing*/, void* data) {
  auto& request = *static_cast<PassphraseRequest*>(data);
  request.asked = true;
  // The sources in order: the answer kept from an earlier question, the pass phrase given by the
  // caller, then the terminal.
  if (!request.answer) {
    if (request.given) {
      request.answer = *request.given;
    } else if (request.noTerminal || !HasTerminal()) {
      // Remembered so that later questions fail without looking for a terminal again, and so that
      // ReadPrivateKeyFile can name this cause.
      request.noTerminal = true;
      return -1;
    } else {
      std::vector<char> typed(static_cast<size_t>(std::max(size, 1)), '\0');
      const bool read = EVP_read_pw_string(typed.data(), size, request.prompt.c_str(), /*verify=*/0) == 0;
      if (read) request.answer = std::string(typed.data());
      OPENSSL_cleanse(typed.data(), typed.size());
      if (!read) return -1;
    }
  }
  // A pass phrase longer than OpenSSL's buffer is refused, not cut short. The returned length
  // marks its end, so no terminating zero is written.
  if (request.answer->size() > static_cast<size_t>(size)) return -1;
  std::copy(request.answer->begin(), request.answer->end(), buffer);
  return static_cast<int>(request.answer->size());
}

}  // namespace

PKey GenerateReleaseKey() {
  PKey key(EVP_EC_gen(SN_X9_62_prime256v1));
  if (!key) ThrowOpenSslError("Unable to make an ECDSA P-256 key");
  return key;
}

void WritePrivateKeyFile(const PKey& key, const std::filesystem::path& path) {
  Bio pem(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the PEM text is not encrypted; access to the key rests on the 0600
  // mode of the file made below.
  if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ThrowOpenSslError("Unable to encode the private key");
  }
  const std::string text = BioText(pem.get());
  // symlink_status does not follow links, so even a link that leads nowhere counts as an existing
  // file.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    ThrowError(Quoted(path.string()) + " already exists: keygen never replaces a key.");
  }
  // Kept outside the try block: if the creation fails, whatever is at the path was not made here
  // and must not be removed.
  UniqueFd file = CreateNewFile(path, 0600);
  try {
    WriteAll(file, std::as_bytes(std::span(text.data(), text.size())), path);
    SyncAndClose(file, path);
  } catch (...) {
    // A partial key file would only make the next keygen at this path refuse.
    std::error_code ignored;
    // The error_code form does not throw, so a failed removal cannot replace the error being
    // passed on.
    std::filesystem::remove(path, ignored);
    throw;
  }
}

PKey ReadPrivateKeyFile(const std::filesystem::path& path, const std::optional<std::string>& passphrase) {
  const std::string text = ReadSmallFile(path, KeyFileLimit, "The key file is too large.");
  Bio bio = MemoryBio(text);
  PassphraseRequest request{passphrase, "Pass phrase for " + Quoted(path.string()) + ": "};
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, SupplyPassphrase, &request));
  // OpenSSL asked for a pass phrase, so the key is encrypted and the request tells what went
  // wrong. A damaged file that led to no question falls through to OpenSSL's own reasons below.
  if (!key && request.asked) {
    // OpenSSL's reasons ("bad decrypt", "interrupted or cancelled") say less than what happened.
    ERR_clear_error();
    if (request.noTerminal) {
      ThrowError("The private key " + Quoted(path.string()) +
                 " is encrypted, and there is no terminal to ask for its pass phrase: give it with "
                 "--passphrase-fd <N> or --passphrase-env <NAME>.");
    }
    // The terminal was asked, but reading from it failed or was cancelled.
    if (!request.answer) ThrowError("No pass phrase was given for the private key " + Quoted(path.string()) + ".");
    ThrowError("Unable to read the private key " + Quoted(path.string()) + ": the pass phrase is wrong.");
  }
  if (!key) ThrowOpenSslError("Unable to read the private key " + Quoted(path.string()));
  if (!IsP256(key.get())) ThrowError(Quoted(path.string()) + " is not an ECDSA P-256 private key.");
  return key;
}

PKey ReadPublicKeyFile(const std::filesystem::path& path) {
  const std::string text = ReadSmallFile(path, KeyFileLimit, "The key file is too large.");
  const std::optional<std::string> body = PemBody(text, "PUBLIC KEY");
  if (!body) ThrowError("Unable to read the public key " + Quoted(path.string()) + ": it holds no \"PUBLIC KEY\" PEM block.");
  // The joined PEM body is the base64 text that ParseReleaseKey takes, so a key launchers could
  // not use is refused here.
  const std::optional<ReleaseKey> key = ParseReleaseKey(*body);
  if (!key) {
    ThrowError(Quoted(path.string()) + " is not an ECDSA P-256 public key in the form launchers take (an uncompressed point).");
  }
  return ToPKey(*key);
}

std::string PublicKeyText(const PKey& key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) ThrowOpenSslError("Unable to encode the public key");
  // Base64 turns each started group of 3 bytes into 4 characters: 91 bytes give (91 + 2) / 3 * 4 =
  // 124. EVP_EncodeBlock also writes a terminating zero, which lands on the string's own
  // terminator.
  std::string text(static_cast<size_t>((length + 2) / 3 * 4), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, length);
  OPENSSL_free(der);
  text.resize(static_cast<size_t>(written));
  return text;
}

std::vector<PKey> ParsePublicKeys(std::string_view text) {
  const std::optional<std::vector<ReleaseKey>> releaseKeys = ParseReleaseKeyList(text);
  if (!releaseKeys || releaseKeys->empty()) {
    // n separators stand for n + 1 entries, so a count that reaches MaxReleaseKeys means too many
    // keys, which gets a clearer message than a malformed one.
    if (static_cast<size_t>(std::ranges::count(text, ';')) >= MaxReleaseKeys) {
      ThrowError("VEXA_RELEASE_KEYS holds one key, or two while keys are rotated.");
    }
    ThrowError(InvalidKeyMessage);
  }
  std::vector<PKey> keys;
  for (const ReleaseKey& releaseKey : *releaseKeys) keys.push_back(ToPKey(releaseKey));
  return keys;
}

std::string SignReleaseList(const PKey& privateKey, std::string_view releaseList) {
  const DigestContext context(EVP_MD_CTX_new());
  size_t length = 0;
  // With a null output, EVP_DigestSign makes no signature and only reports the largest size one
  // can have.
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
  // The DER length varies with the values of r and s, so the second call may write fewer bytes
  // than were reserved.
  signature.resize(length);
  return signature;
}

bool VerifyReleaseList(const PKey& publicKey, std::string_view releaseList, std::string_view signature) {
  const std::optional<EcdsaSignature> numbers = ParseSignatureDer(signature);
  // A signature the launcher's parser refuses is not valid here either, whatever OpenSSL would
  // make of it.
  if (!numbers) return false;
  const std::string der = OpenSslSignatureDer(*numbers);
  const DigestContext context(EVP_MD_CTX_new());
  // A failed setup counts as not valid, just like a signature that does not match.
  const bool valid =
      context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                       reinterpret_cast<const unsigned char*>(releaseList.data()), releaseList.size()) == 1;
  // A malformed signature leaves OpenSSL's reasons behind; the answer is simply "not valid".
  ERR_clear_error();
  return valid;
}

}  // namespace vexa::publish
