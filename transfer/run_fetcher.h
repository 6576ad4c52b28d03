// The fetched runs of a chunked update, requested ahead of the thread that writes the staged copy:
// up to RunRequestsInFlight requests at once, in file order, as far ahead as RunHeldBytes allow.
// Platform-free: what one request does is passed in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/types.h"
#include "transfer/delta_plan.h"
#include "transfer/layer.h"
#include "transfer/transfer_context.h"

namespace vexa {

// Up to this many runs of one file are requested at once, each body held in memory until it is
// written in file order; the runs requested and not yet written hold at most RunHeldBytes (four
// requests of the plan's largest, 4 MiB).
inline constexpr size_t RunRequestsInFlight = 4;
inline constexpr uint64_t RunHeldBytes = 16777216;
// Runs of a packed object are half as long, and half as much is held: each also holds its packed
// bytes while it is decoded, so that four of them in flight stay within the raw runs' memory.
inline constexpr uint64_t PackedRunBytes = 2097152;
inline constexpr uint64_t PackedRunHeldBytes = 8388608;

// The body of one fetched run, every chunk checked; `usable` false when the run cannot be used
// (the server ignored the range or answered another one, or a chunk holds other bytes).
struct FetchedRun {
  bool usable = false;
  std::vector<std::byte> bytes;
};

// Fetches the plan's fetch steps from step `first` on, on up to RunRequestsInFlight threads of its
// own. Going out of scope stops the requests still running (their transfer's stop flag) and waits
// for them.
class RunFetcher {
 public:
  // One request: the run of the step, or a raised failure. Called on the fetcher's threads, with a
  // transfer that carries the caller's pause flag and the fetcher's stop flag (no buffer, no
  // progress: the function brings its own).
  using Fetch = std::function<FetchedRun(const DeltaStep& step, const TransferContext& transfer)>;

  RunFetcher(const DeltaPlan& plan, size_t first, const CancelFlag& cancel, Fetch fetch,
             uint64_t heldBytes = RunHeldBytes);
  RunFetcher(const RunFetcher&) = delete;
  RunFetcher& operator=(const RunFetcher&) = delete;
  ~RunFetcher();

  // The run of fetch step s once it has arrived, asked for in file order; raises its failure. An
  // unusable run (or a failure) stops further requests, and a step not requested by then comes
  // back unusable. Written(s) gives its room back.
  FetchedRun Take(size_t s);
  void Written(size_t s);

 private:
  struct Result {
    FetchedRun run;
    std::exception_ptr failure;
  };

  uint64_t Length(size_t s) const { return plan_.steps[s].end - plan_.steps[s].start; }
  bool Requested(size_t s) const;
  void Work();
  void Stop();

  const DeltaPlan& plan_;
  const uint64_t heldLimit_;
  std::atomic<bool> stop_{false};
  const TransferContext transfer_;
  const Fetch fetch_;
  std::vector<size_t> order_;  // the fetch steps from the first one on

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;    // into order_: the next run to request
  uint64_t held_ = 0;  // bytes of the runs requested and not yet written
  bool stopping_ = false;
  std::map<size_t, Result> done_;  // by step
  std::vector<std::thread> threads_;
};

}  // namespace vexa
