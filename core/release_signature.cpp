/*
 * Parses the signature strictly, then hashes the list once and tries that digest against the keys
 * in order; a normal return means one matched.
 */
#include "core/release_signature.h"

#include <optional>

#include "core/ecdsa.h"
#include "core/errors.h"
#include "core/hashing.h"
#include "core/signature_der.h"

namespace vexa {

void VerifyReleaseSignature(std::string_view listText, std::string_view signatureDer,
                            std::span<const ReleaseKey> keys) {
  const std::optional<EcdsaSignature> signature = ParseSignatureDer(signatureDer);
  if (!signature) ThrowError(ReleaseSignatureInvalidMessage);
  Sha256 hash;
  hash.Update(listText.data(), listText.size());
  const Sha256Digest digest = FinishDigest(hash);
  // With no keys the loop body never runs, so even a well-formed signature is refused.
  for (const ReleaseKey& key : keys) {
    if (VerifiesEcdsaP256(key, digest, *signature)) return;
  }
  ThrowError(ReleaseSignatureInvalidMessage);
}

}  // namespace vexa
