// The build setting VEXA_RESILIENT_TRANSFERS, read once by ProductSyncServices.
//
// Kept alone in its file on purpose: the resilient test launcher compiles this same file against
// a build_config.h with the setting on, and its own object then stands in for this one.
#include "build_config.h"
#include "engine/built_in_resilience.h"

namespace vexa {

bool ResilientTransfersBuiltIn() { return VEXA_RESILIENT_TRANSFERS != 0; }

}  // namespace vexa
