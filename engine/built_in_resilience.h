// Whether this build has resilient transfers (the build setting VEXA_RESILIENT_TRANSFERS).
#pragma once

#include "engine/layer.h"

namespace vexa {

bool ResilientTransfersBuiltIn();

}  // namespace vexa
