// The release-list keys of this build, from the build setting VEXA_RELEASE_KEYS.
//
// Kept alone in its file on purpose: the test launcher compiles this same file against a
// build_config.h that names a test key, and its own object then stands in for this one.
#include "build_config.h"
#include "core/errors.h"
#include "core/release_keys.h"
#include "core/release_signature.h"

namespace vexa {

std::vector<ReleaseKey> BuiltInReleaseKeys() {
  const std::optional<std::vector<ReleaseKey>> keys = ParseReleaseKeyList(VEXA_RELEASE_KEYS);
  if (!keys) ThrowError(ReleaseSignatureInvalidMessage);
  return *keys;
}

}  // namespace vexa
