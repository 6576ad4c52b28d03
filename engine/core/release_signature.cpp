/*
 * Accepts a release list as soon as one of the given keys verifies the signature over its SHA-256
 * digest, and throws otherwise.
 */
#include "engine/core/release_signature.h"

#include <optional>

#include "engine/core/ecdsa.h"
#include "engine/core/errors.h"
#include "engine/core/hashing.h"
#include "engine/core/signature_der.h"

namespace vexa {

void VerifyReleaseSignature(std::string_view listText, std::string_view signatureDer,
                            std::span<const ReleaseKey> keys) {
  const std::optional<EcdsaSignature> signature = ParseSignatureDer(signatureDer);
  if (!signature) ThrowError(ReleaseSignatureInvalidMessage);
  Sha256 hash;
  hash.Update(listText.data(), listText.size());
  const Sha256Digest digest = FinishDigest(hash);
  for (const ReleaseKey& key : keys) {
    if (VerifiesEcdsaP256(key, digest, *signature)) return;
  }
  // Also reached with an empty key span, so a launcher without keys has to skip this call.
  ThrowError(ReleaseSignatureInvalidMessage);
}

}  // namespace vexa
