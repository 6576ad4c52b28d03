// ECDSA P-256 verification on the platform's cryptography provider.
#pragma once

#include "core/hashing.h"
#include "core/release_keys.h"
#include "core/signature_der.h"

namespace vexa {

// True when signature (r || s) is key's signature of the SHA-256 digest. Every failure of the
// provider, the key or the check itself gives false.
bool VerifiesEcdsaP256(const ReleaseKey& key, const Sha256Digest& digest, const EcdsaSignature& signature);

}  // namespace vexa
