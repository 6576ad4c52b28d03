// The text of a refusal: the reason on the first line, then what it concerns, one per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/layer.h"

namespace vexa::publish {

// At most this many lines are listed; the rest are counted.
inline constexpr size_t MaxListedLines = 50;

// message, then "  " + each line, then "  ... and N more" past MaxListedLines.
std::string RefusalText(std::string_view message, const std::vector<std::string>& lines);

}  // namespace vexa::publish
