// How many threads check the files of an installation folder. Platform-free.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/layer.h"

namespace vexa {

// One thread per processor, at most four; one thread on a drive that reports a seek penalty,
// where reads at several places at once are slower than one after the other. A drive that does
// not answer (seekPenalty none) gets the threads of a drive without penalty. processors: as the
// platform counts them (0 when it cannot tell, which counts as one).
uint64_t CheckThreadCount(std::optional<bool> seekPenalty, unsigned processors);

}  // namespace vexa
