// What a player on the older release downloads of each file whose new version has a chunk index:
// the launcher's own plan (PlanDelta) from the chunks that the player's files of the older release
// hold, so that diff predicts the bytes the launcher reports.
#pragma once

#include <cstdint>

#include "tools/publish/layer.h"
#include "tools/publish/release/release_diff.h"
#include "tools/publish/release/release_rules.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {

// Turns the diff's whole-file figures into what a launcher that reads chunk indexes downloads.
// For every downloaded file whose new entry names an index, the launcher looks for chunks in the
// older version of the same file and in the files of the older release that the newer one no
// longer lists (the player has both): the index's bytes, plus either the chunks the plan fetches
// or, when the plan says so, the whole file. A file with no such local file is fetched whole, its
// index unread. The chunks of an older file come from its own index when it has one with the same
// chunker parameters, otherwise from its bytes, read once through fromSource.
void PredictChunkReuse(ReleaseDiff& diff, const CheckedRelease& from, const ReleaseSource& fromSource,
                       const CheckedRelease& to, const ReleaseSource& toSource);

}  // namespace vexa::publish
