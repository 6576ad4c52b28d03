// verify: a published release (a folder or a base URL) checked the way a launcher checks what it
// downloads: the signature of the release list when keys are given, the launcher's rules on the
// list, then every listed file and the launcher build by size and SHA-256, at its path and, when
// the list says "contentNames": true, under its content name objects/<sha256> as well.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/publish/common/console.h"
#include "tools/publish/common/openssl_types.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {

struct VerifyOptions {
  std::vector<PKey> keys;  // none: the signature is not checked
  uint64_t threads = 4;
};

// Writes the report to the console; true only when the signature (if checked) and every file are
// right. A release list that cannot be read or that a launcher refuses raises.
bool VerifyRelease(const ReleaseSource& source, const VerifyOptions& options, Console& console);

}  // namespace vexa::publish
