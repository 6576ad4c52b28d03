// The text of a failure the tool shows: the launcher's own mapping (DescribeError) for the
// engine's errors and the JSON library's, the system's wording for a file-system error.
#pragma once

#include <exception>
#include <string>

#include "tools/publish/layer.h"

namespace vexa::publish {

std::string ErrorText(const std::exception& error);

}  // namespace vexa::publish
