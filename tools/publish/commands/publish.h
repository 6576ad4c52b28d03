// vexa-publish as a function: one command line in, one exit code out.
#pragma once

#include <string>
#include <vector>

#include "tools/publish/common/console.h"

namespace vexa::publish {

// The arguments after the program name. Exit codes: 0 success, 1 a failure (a refusal, an error,
// a release that does not verify), 2 a command line that does not fit the grammar.
int RunPublish(const std::vector<std::string>& arguments, Console& console);

}  // namespace vexa::publish
