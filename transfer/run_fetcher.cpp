#include "transfer/run_fetcher.h"

#include <algorithm>

namespace vexa {

RunFetcher::RunFetcher(const DeltaPlan& plan, size_t first, const CancelFlag& cancel, Fetch fetch, uint64_t heldBytes)
    : plan_(plan), heldLimit_(heldBytes), transfer_{cancel, &stop_, {}, {}}, fetch_(std::move(fetch)) {
  for (size_t s = first; s < plan.steps.size(); ++s) {
    if (plan.steps[s].fetch) order_.push_back(s);
  }
  const size_t threads = std::min(order_.size(), RunRequestsInFlight);
  try {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    throw;
  }
}

RunFetcher::~RunFetcher() { Stop(); }

FetchedRun RunFetcher::Take(size_t s) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_.contains(s) || (stopping_ && !Requested(s)); });
  const auto found = done_.find(s);
  if (found == done_.end()) return {};  // never requested: stopped before
  Result result = std::move(found->second);
  done_.erase(found);
  if (result.failure) std::rethrow_exception(result.failure);
  return std::move(result.run);
}

void RunFetcher::Written(size_t s) {
  {
    std::lock_guard lock(mutex_);
    held_ -= Length(s);
  }
  changed_.notify_all();
}

bool RunFetcher::Requested(size_t s) const {
  // The steps are requested in file order.
  return next_ != 0 && s <= order_[next_ - 1];
}

void RunFetcher::Work() {
  for (;;) {
    size_t s = 0;
    {
      std::unique_lock lock(mutex_);
      // One run alone may be longer than the limit: it goes when nothing else is held.
      changed_.wait(lock, [&] {
        return stopping_ || next_ == order_.size() || held_ == 0 || held_ + Length(order_[next_]) <= heldLimit_;
      });
      if (stopping_ || next_ == order_.size()) return;
      s = order_[next_++];
      held_ += Length(s);
    }
    Result result;
    try {
      result.run = fetch_(plan_.steps[s], transfer_);
    } catch (...) {
      result.failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // The writer stops at a failure or an unusable run: nothing after it is needed.
      if (result.failure || !result.run.usable) stopping_ = true;
      done_.emplace(s, std::move(result));
    }
    changed_.notify_all();
  }
}

void RunFetcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_ = true;
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace vexa
