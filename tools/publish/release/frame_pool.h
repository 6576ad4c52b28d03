// Threads that compress chunks into zstd frames for the packers, so that the chunks of one large
// file are compressed on every core while its reading thread goes on hashing and cutting: with
// few files (a game of one large archive) the hashing threads alone would leave cores idle.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct CompressedChunk {
  std::vector<std::byte> chunk;  // the input, handed back for a chunk stored as it is
  std::string frame;
};

class FramePool {
 public:
  FramePool(unsigned threads, int level);
  ~FramePool();  // lets the threads finish what they hold and joins them
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // The chunk's frame at the pool's level, made on one of the threads; a failure is raised by the
  // future's get().
  std::future<CompressedChunk> Compress(std::vector<std::byte> chunk);

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void Run();

  int level_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<CompressedChunk()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vexa::publish
