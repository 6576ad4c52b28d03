/*
 * Runs a fixed set of threads over one job queue guarded by mutex_. Compress queues a chunk and
 * returns its future; a woken thread runs the job, so results may be ready out of order and the
 * caller has to keep the order itself.
 */
#include "tools/publish/release/frame_pool.h"

#include <optional>

#include "tools/publish/release/file_packing.h"

namespace vexa::publish {

FramePool::FramePool(unsigned threads, int level) : level_(level) {
  // Zero threads still gives one, or queued futures would never be ready. Threads start at once,
  // so threads_ stays the last member: Run uses the others.
  for (unsigned k = 0; k < std::max(1u, threads); ++k) threads_.emplace_back([this] { Run(); });
}

FramePool::~FramePool() {
  {
    // Set under the lock, so a thread about to wait cannot miss the wake-up.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::future<CompressedChunk> FramePool::Compress(std::vector<std::byte> chunk) {
  std::packaged_task<CompressedChunk()> job([this, input = std::move(chunk)]() mutable {
    // A zstd context cannot serve two threads at once, so each worker keeps its own and reuses it
    // between jobs.
    thread_local std::optional<ZstdCompressor> compressor;
    if (!compressor) compressor.emplace();
    CompressedChunk done{std::move(input), {}};
    compressor->Frame(level_, done.chunk, done.frame);
    return done;
  });
  std::future<CompressedChunk> result = job.get_future();
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return result;
}

void FramePool::Run() {
  for (;;) {
    std::packaged_task<CompressedChunk()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping alone does not end a thread: the queue is emptied first, so every future gets its
      // result.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();  // a failure goes to the job's future
  }
}

}  // namespace vexa::publish
