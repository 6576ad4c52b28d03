// Read buffers lent to concurrent jobs and taken back when a job ends, so that the next job on
// any worker reuses one instead of allocating and zero-filling a fresh block. At most as many
// buffers exist as jobs ran at once. Platform-free.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "transfer/layer.h"

namespace vexa {

class BufferPool {
 public:
  explicit BufferPool(size_t bufferSize) : bufferSize_(bufferSize) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // One buffer, the job's alone until the lease ends.
  class Lease {
   public:
    Lease(BufferPool& pool, std::vector<std::byte> buffer) : pool_(&pool), buffer_(std::move(buffer)) {}
    Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), buffer_(std::move(other.buffer_)) {}
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (pool_ != nullptr) pool_->Return(std::move(buffer_));
    }
    std::span<std::byte> span() { return buffer_; }

   private:
    BufferPool* pool_;
    std::vector<std::byte> buffer_;
  };

  Lease Take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::vector<std::byte> buffer = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(buffer));
      }
      // Room for every buffer ever lent, so that taking one back never allocates.
      free_.reserve(++created_);
    }
    return Lease(*this, std::vector<std::byte>(bufferSize_));  // zero-filled on first use
  }

 private:
  void Return(std::vector<std::byte> buffer) noexcept {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
  }

  const size_t bufferSize_;
  std::mutex mutex_;
  size_t created_ = 0;
  std::vector<std::vector<std::byte>> free_;
};

}  // namespace vexa
