// The runs of a chunked update fetched ahead of the writer: taken in file order whatever order
// they arrive in, never more held than the limit allows (one long run alone excepted), a failure
// or an unusable run stopping the requests after it, and the fetcher's end stopping the requests
// still running. Runs natively under ThreadSanitizer too.
#include "transfer/run_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/errors.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// A plan of fetch steps of these lengths, one chunk each, with a copied step between each two.
DeltaPlan FetchPlan(const std::vector<uint64_t>& lengths) {
  DeltaPlan plan;
  uint64_t position = 0;
  size_t chunk = 0;
  for (const uint64_t length : lengths) {
    plan.steps.push_back({true, chunk++, 1, position, position + length, 0, 0});
    position += length;
    plan.steps.push_back({false, chunk++, 1, position, position + 1, 0, position});
    position += 1;
  }
  return plan;
}

std::vector<size_t> FetchSteps(const DeltaPlan& plan) {
  std::vector<size_t> steps;
  for (size_t s = 0; s < plan.steps.size(); ++s) {
    if (plan.steps[s].fetch) steps.push_back(s);
  }
  return steps;
}

// What the fetch calls did: which runs were asked for, and the most bytes asked for and not yet
// given back at one moment.
class FetchLog {
 public:
  void Asked(const DeltaStep& step, uint64_t outstanding) {
    std::lock_guard lock(mutex_);
    asked_.insert(step.start);
    mostOutstanding_ = std::max(mostOutstanding_, outstanding);
    changed_.notify_all();
  }
  bool WaitAsked(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return asked_.size() >= count; });
  }
  size_t asked() const {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }
  uint64_t mostOutstanding() const {
    std::lock_guard lock(mutex_);
    return mostOutstanding_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<uint64_t> asked_;
  uint64_t mostOutstanding_ = 0;
};

FetchedRun RunOf(const DeltaStep& step) {
  return {true, std::vector<std::byte>(static_cast<size_t>(step.end - step.start), std::byte{0x5a})};
}

TEST(RunFetcher, RunsComeInFileOrderWhateverOrderTheyArriveIn) {
  const DeltaPlan plan = FetchPlan({10, 20, 30, 40, 50, 60});
  const CancelFlag cancel{false};
  // Later runs answer sooner.
  RunFetcher fetcher(plan, 0, cancel, [&](const DeltaStep& step, const TransferContext&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60 - step.end / 10));
    return RunOf(step);
  });
  for (const size_t s : FetchSteps(plan)) {
    const FetchedRun run = fetcher.Take(s);
    ASSERT_TRUE(run.usable);
    EXPECT_EQ(run.bytes.size(), plan.steps[s].end - plan.steps[s].start);
    fetcher.Written(s);
  }
}

TEST(RunFetcher, HeldBytesStayWithinTheLimitAndALongRunGoesAlone) {
  const DeltaPlan plan = FetchPlan({40, 40, 40, 150, 40, 40});
  const CancelFlag cancel{false};
  FetchLog log;
  std::mutex mutex;
  uint64_t outstanding = 0;  // asked for and not yet written
  RunFetcher fetcher(
      plan, 0, cancel,
      [&](const DeltaStep& step, const TransferContext&) {
        {
          std::lock_guard lock(mutex);
          outstanding += step.end - step.start;
          log.Asked(step, outstanding);
        }
        return RunOf(step);
      },
      100);
  ASSERT_TRUE(log.WaitAsked(2));
  for (const size_t s : FetchSteps(plan)) {
    ASSERT_TRUE(fetcher.Take(s).usable);
    {
      std::lock_guard lock(mutex);
      outstanding -= plan.steps[s].end - plan.steps[s].start;
    }
    fetcher.Written(s);
  }
  EXPECT_EQ(log.asked(), 6u);
  // Two runs of 40 fit 100, a third does not; the run of 150 is asked for only when nothing is held.
  EXPECT_EQ(log.mostOutstanding(), 150u);
}

TEST(RunFetcher, AFailureComesToTheWriterAtItsRunAndStopsTheRest) {
  const DeltaPlan plan = FetchPlan({10, 10, 10, 10, 10, 10, 10, 10});
  const CancelFlag cancel{false};
  const std::vector<size_t> steps = FetchSteps(plan);
  RunFetcher fetcher(
      plan, 0, cancel,
      [&](const DeltaStep& step, const TransferContext&) -> FetchedRun {
        if (step.start == plan.steps[steps[1]].start) {
          throw TransferFault(FaultKind::Interrupted, "The download was interrupted. Retry to continue.");
        }
        return RunOf(step);
      },
      20);
  ASSERT_TRUE(fetcher.Take(steps[0]).usable);
  fetcher.Written(steps[0]);
  try {
    fetcher.Take(steps[1]);
    FAIL() << "the failure of the second run did not come back";
  } catch (const TransferFault& fault) {
    EXPECT_EQ(fault.kind(), FaultKind::Interrupted);
  }
  // Nothing after the failure is asked for any more (at most what was already on its way).
  EXPECT_FALSE(fetcher.Take(steps.back()).usable);
}

TEST(RunFetcher, AnUnusableRunStopsTheRequestsAfterIt) {
  const DeltaPlan plan = FetchPlan({10, 10, 10, 10, 10, 10});
  const CancelFlag cancel{false};
  const std::vector<size_t> steps = FetchSteps(plan);
  FetchLog log;
  RunFetcher fetcher(
      plan, 0, cancel,
      [&](const DeltaStep& step, const TransferContext&) -> FetchedRun {
        log.Asked(step, 0);
        if (step.start == plan.steps[steps[0]].start) return {};
        return RunOf(step);
      },
      10);
  EXPECT_FALSE(fetcher.Take(steps[0]).usable);
  EXPECT_FALSE(fetcher.Take(steps[5]).usable);
  EXPECT_LT(log.asked(), steps.size());
}

TEST(RunFetcher, ItsEndStopsTheRequestsStillRunning) {
  const DeltaPlan plan = FetchPlan({10, 10, 10, 10});
  const CancelFlag cancel{false};
  FetchLog log;
  {
    RunFetcher fetcher(plan, 0, cancel, [&](const DeltaStep& step, const TransferContext& transfer) -> FetchedRun {
      log.Asked(step, 0);
      // A request that would never end but for the stop flag.
      for (;;) {
        transfer.CheckCancelled();
        std::this_thread::sleep_for(1ms);
      }
    });
    ASSERT_TRUE(log.WaitAsked(RunRequestsInFlight));
  }  // joins its threads: each ends with the stop message
  EXPECT_EQ(log.asked(), RunRequestsInFlight);
}

TEST(RunFetcher, StartsAtTheGivenStep) {
  const DeltaPlan plan = FetchPlan({10, 20, 30});
  const CancelFlag cancel{false};
  FetchLog log;
  const std::vector<size_t> steps = FetchSteps(plan);
  RunFetcher fetcher(plan, steps[1], cancel, [&](const DeltaStep& step, const TransferContext&) {
    log.Asked(step, 0);
    return RunOf(step);
  });
  ASSERT_TRUE(fetcher.Take(steps[1]).usable);
  fetcher.Written(steps[1]);
  ASSERT_TRUE(fetcher.Take(steps[2]).usable);
  fetcher.Written(steps[2]);
  EXPECT_EQ(log.asked(), 2u);
}

}  // namespace
}  // namespace vexa
