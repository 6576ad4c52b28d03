// push: a release folder made live on a target in the order that keeps players safe. The release
// is verified first (its signature too, when keys are given), before anything reaches the target.
// Then, each stage only after the one before has finished:
//   1. the record of the release: its list as "releases/<serial>.json" and its signature (a
//      release whose list went live before push saw it is recorded first, as found);
//   2. every file under "objects/" that the target lacks (one there with the right size is never
//      sent again and never replaced), several at once;
//   3. every file at its path (one already holding its bytes is left; one with the bytes of a
//      stored object is copied from it where the target can), several at once;
//   4. "manifest.json.sig", then "manifest.json": the release is live;
//   5. "releases/<serial>.live.json": when it went live, and its list's cache lifetime.
// A push that fails or is killed at any moment leaves the previous list live (or the new one with
// everything it names), and the next run sends only what is still missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/common/console.h"
#include "tools/publish/common/openssl_types.h"
#include "tools/publish/upload/push_target.h"

namespace vexa::publish {

inline constexpr uint64_t DefaultListMaxAge = 60;
inline constexpr char ObjectCacheControl[] = "public, max-age=31536000, immutable, no-transform";
inline constexpr char RecordCacheControl[] = "no-cache";

// "max-age=<seconds>": the list's, the signature's and the paths' Cache-Control.
std::string ListCacheControl(uint64_t maxAge);

// Seconds since 1970, UTC.
using Clock = std::function<int64_t()>;
int64_t SystemSeconds();

struct PushRequest {
  std::filesystem::path releaseFolder;
  std::vector<PKey> keys;                 // none: the signature is not checked
  uint64_t maxAge = DefaultListMaxAge;    // of the list, its signature and the paths
  uint64_t jobs = 4;                      // files sent at once
  Clock now = SystemSeconds;
  // Called after each file is put, with its name (a test stops a push there).
  std::function<void(const std::string&)> afterPut;
};

struct PushResult {
  uint64_t serial = 0;
  uint64_t objectsSent = 0, objectBytesSent = 0;
  uint64_t objectsThere = 0, objectBytesThere = 0;
  uint64_t objectsReplaced = 0;  // there with another size: damaged, replaced
  uint64_t pathsSent = 0, pathBytesSent = 0;
  uint64_t pathsCopied = 0;      // copied (or linked) from a stored object
  uint64_t pathsThere = 0;
  bool listSent = false;         // false: this very list was live already
};

// Raises, before anything reaches the target, for a release that does not verify, whose serial is
// below the live one's, or that has the live one's serial with another list.
PushResult PushRelease(const PushRequest& request, const PushTarget& target, Console& console);

}  // namespace vexa::publish
