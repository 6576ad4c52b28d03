// prune: the files of a target that none of its last N releases names, removed once that is safe.
// The releases are those push recorded under "releases/" (see release_record.h). Kept: the live
// release and the N - 1 made live before it, and every release recorded above the live one (a
// push in progress). Removed: every file under "objects/" that no kept release names, every file
// at a path that only releases no longer kept named, and those releases' records; nothing else.
// It refuses while a launcher may still work from a removed release: a removed list may be handed
// out by caches for its cache lifetime after the oldest kept release went live, and a launcher
// that read it goes on fetching its files for a while after (the margin).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/common/console.h"
#include "tools/publish/upload/push.h"
#include "tools/publish/upload/push_target.h"

namespace vexa::publish {

inline constexpr uint64_t DefaultPruneMargin = 3600;

struct PruneRequest {
  uint64_t keep = 1;  // at least 1: the live release
  bool dryRun = false;
  uint64_t marginSeconds = DefaultPruneMargin;
  uint64_t jobs = 4;
  Clock now = SystemSeconds;
};

struct PruneResult {
  std::vector<uint64_t> kept;     // serials, newest first
  std::vector<uint64_t> removed;  // serials whose records go
  std::vector<std::string> files; // the names removed (or, with dryRun, that would be)
  uint64_t bytes = 0;
};

// Raises when the target has no live list, when the live list is not recorded, when a record
// cannot be read, and (without dryRun) while removing would not be safe yet.
PruneResult PruneTarget(const PruneRequest& request, const PushTarget& target, Console& console);

}  // namespace vexa::publish
