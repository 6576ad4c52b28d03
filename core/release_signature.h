// The detached signature of a release list ("manifest.json.sig"), checked against the keys a
// launcher was built with.
#pragma once

#include <span>
#include <string_view>

#include "core/release_keys.h"

namespace vexa {

inline constexpr char ReleaseSignatureInvalidMessage[] = "The release list signature is not valid.";

// Raises "The release list signature is not valid." unless signatureDer is the strict DER of an
// ECDSA P-256 signature over the SHA-256 of exactly the bytes of listText by one of the keys.
void VerifyReleaseSignature(std::string_view listText, std::string_view signatureDer,
                            std::span<const ReleaseKey> keys);

}  // namespace vexa
