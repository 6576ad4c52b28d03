// A digest fed on a thread of its own, in the order blocks are handed over, so that the thread that
// reads, checks and writes a file's chunks does not also wait on the file's whole digest: on two
// cores both run at once. Platform-free: the digest's update is passed in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "transfer/layer.h"

namespace vexa {

class HashPipeline {
 public:
  using Update = std::function<void(std::span<const std::byte> block)>;

  // update runs on the pipeline's thread only, one block at a time. At most heldBytes are queued
  // (one block alone may be longer); Add waits for room beyond that.
  HashPipeline(Update update, size_t heldBytes);
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;
  // Stops the thread; blocks not yet fed are dropped.
  ~HashPipeline();

  // Queues a copy of the block (or the block itself). Raises what update raised for an earlier
  // block.
  void Add(std::span<const std::byte> block);
  void Add(std::vector<std::byte>&& block);
  // Returns once every queued block has been fed; raises what update raised.
  void Finish();

 private:
  void Work();
  void RaiseFailure();

  const Update update_;
  const size_t heldLimit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::byte>> queue_;
  size_t held_ = 0;
  bool busy_ = false;  // a block is being fed
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace vexa
