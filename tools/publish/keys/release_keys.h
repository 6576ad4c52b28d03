// The release keys: ECDSA P-256 key pairs, the public key in the form the launcher is built with
// (VEXA_RELEASE_KEYS: base64 of the DER SubjectPublicKeyInfo, keys separated by ";"), and the
// signature of a release list (the DER ECDSA-Sig-Value over SHA-256 of its exact bytes, as
// `openssl dgst -sha256 -sign key.pem` writes it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/common/openssl_types.h"

namespace vexa::publish {

PKey GenerateReleaseKey();

// Writes the private key as a PKCS#8 PEM file that only its owner may read; the file must not
// exist yet.
void WritePrivateKeyFile(const PKey& key, const std::filesystem::path& path);

// A PEM private key. An encrypted one is opened with the given pass phrase or, without one, with
// the pass phrase typed on the terminal (asked once); with neither, or with a wrong pass phrase,
// it raises one plain message. Raises unless it is an ECDSA P-256 key.
PKey ReadPrivateKeyFile(const std::filesystem::path& path, const std::optional<std::string>& passphrase);

// A PEM public key, as `openssl ec -pubout` writes it, read by the launcher's own rules: the body
// of its "PUBLIC KEY" block is a key text that ParseReleaseKey takes. Raises otherwise.
PKey ReadPublicKeyFile(const std::filesystem::path& path);

// The key in the VEXA_RELEASE_KEYS form: one line of base64, no line breaks.
std::string PublicKeyText(const PKey& key);

// The keys of a VEXA_RELEASE_KEYS value, by the launcher's own rules (ParseReleaseKeyList): one or
// two, separated by ";". Raises for anything else, the empty text included.
std::vector<PKey> ParsePublicKeys(std::string_view text);

std::string SignReleaseList(const PKey& privateKey, std::string_view releaseList);

// True only for a signature of exactly these bytes by this key, read as a launcher reads it: the
// DER by the launcher's ParseSignatureDer (exactly one encoding of each signature), then r and s
// verified by OpenSSL.
bool VerifyReleaseList(const PKey& publicKey, std::string_view releaseList, std::string_view signature);

}  // namespace vexa::publish
