// A numbered set of jobs on a few threads (at most four for the launcher's transfers), with one
// failure raised for all of them. Platform-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

inline constexpr uint64_t MaxWorkerThreads = 4;

// One job: its number and the pool's stop flag, which the job passes to CheckCancelled (and to
// every download call) so that it ends early once another job has failed.
using WorkerJob = std::function<void(uint64_t job, const std::atomic<bool>& stop)>;

// Runs jobs 0..count-1 on min(count, 4) threads, taken in number order, each at most once.
// The first failure of any job (of any type, standard or not) sets the stop flag and is raised
// unchanged after every thread has ended; later failures are dropped. A set cancellation flag
// raises the pause message before the next job is taken. Returns only after all threads ended.
void RunWorkers(uint64_t count, const CancelFlag& cancel, const WorkerJob& job);

// The same on min(count, threads) threads, at least one: the launcher's transfers and checks
// pass at most four (MaxWorkerThreads); work bound by the processor alone may pass more.
void RunWorkersOn(uint64_t threads, uint64_t count, const CancelFlag& cancel, const WorkerJob& job);

// The same contract; a seam through which callers can run their jobs another way.
using JobRunner = std::function<void(uint64_t count, const CancelFlag& cancel, const WorkerJob& job)>;

}  // namespace vexa
