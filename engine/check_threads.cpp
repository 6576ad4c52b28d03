/*
 * Picks a thread count from the drive's seek behaviour first and the processor count second.
 */
#include "engine/check_threads.h"

#include <algorithm>

#include "transfer/worker_pool.h"

namespace vexa {

uint64_t CheckThreadCount(std::optional<bool> seekPenalty, unsigned processors) {
  if (seekPenalty.value_or(false)) return 1;
  return std::clamp<uint64_t>(processors, 1, MaxWorkerThreads);
}

}  // namespace vexa
