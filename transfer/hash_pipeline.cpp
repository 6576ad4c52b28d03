/*
 * Feeds blocks in order to one worker thread that runs update_ on them, with the queue bounded by
 * heldLimit_. The first exception of update_ is kept and raised by later Add and Finish calls. The
 * destructor does not drain the queue, so call Finish first when the whole digest is needed.
 */
#include "transfer/hash_pipeline.h"

namespace vexa {

HashPipeline::HashPipeline(Update update, size_t heldBytes)
    : update_(std::move(update)), heldLimit_(heldBytes), thread_([this] { Work(); }) {}

HashPipeline::~HashPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HashPipeline::Add(std::span<const std::byte> block) { Add(std::vector<std::byte>(block.begin(), block.end())); }

void HashPipeline::Add(std::vector<std::byte>&& copy) {
  std::unique_lock lock(mutex_);
  // held_ still counts the block being fed. With a limit of 100 and 60 held, 50 more must wait; a
  // block of 150 goes in once nothing is held.
  changed_.wait(lock, [&] { return failure_ || held_ == 0 || held_ + copy.size() <= heldLimit_; });
  RaiseFailure();
  held_ += copy.size();
  queue_.push_back(std::move(copy));
  lock.unlock();
  changed_.notify_all();
}

void HashPipeline::Finish() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last block may still be in update_.
  changed_.wait(lock, [&] { return failure_ || (queue_.empty() && !busy_); });
  RaiseFailure();
}

void HashPipeline::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void HashPipeline::Work() {
  for (;;) {
    std::vector<std::byte> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      block = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    // update_ runs without the lock, so Add can queue blocks meanwhile.
    std::exception_ptr failure;
    try {
      update_(block);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      held_ -= block.size();
      if (failure && !failure_) failure_ = failure;
      if (failure_) {
        held_ = 0;
        queue_.clear();
      }
    }
    changed_.notify_all();
  }
}

}  // namespace vexa
