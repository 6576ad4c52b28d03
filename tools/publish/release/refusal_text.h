// The text of a refusal: the reason on the first line, then what it concerns, one per line. The
// lines are worded here, at the edge, from the refusals' values and the lists the launcher's
// rules are made of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/path_rules.h"
#include "core/release_refusal.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/layer.h"

namespace vexa::publish {

// At most this many lines are listed; the rest are counted.
inline constexpr size_t MaxListedLines = 50;

// message, then "  " + each line, then "  ... and N more" past MaxListedLines.
std::string RefusalText(std::string_view message, const std::vector<std::string>& lines);

// Why a release path is refused: the rule it breaks, in words.
std::string PathReason(std::string_view path, const PathRefusal& refusal);

// The lines under the message of one rule, for that rule's refusals in checking order: one per
// refusal, except that duplicates of one name share a line (ordered by the lower-cased name).
std::vector<std::string> RefusalLines(ReleaseRule rule, const std::vector<ReleaseRefusal>& refusals);

// The lines under a launcher section's refusal.
std::vector<std::string> LauncherRefusalLines(const LauncherRefusal& refusal);

}  // namespace vexa::publish
