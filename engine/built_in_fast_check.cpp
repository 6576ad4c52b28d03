// The build setting VEXA_FAST_CHECK, read by ProductSyncServices and the command line.
//
// Kept alone in its file on purpose: the fast-check test launcher compiles this same file against
// a build_config.h with the setting on, and its own object then stands in for this one.
#include "build_config.h"
#include "engine/built_in_fast_check.h"

namespace vexa {

bool FastCheckBuiltIn() { return VEXA_FAST_CHECK != 0; }

}  // namespace vexa
