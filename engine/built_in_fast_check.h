// Whether this build has the check that trusts what it recorded (the build setting
// VEXA_FAST_CHECK).
#pragma once

#include "engine/layer.h"

namespace vexa {

bool FastCheckBuiltIn();

}  // namespace vexa
