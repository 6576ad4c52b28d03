// Progress of a long run over many files: a bar redrawn in place on a terminal, plain lines at
// every tenth of the bytes otherwise (logs, CI). Safe to feed from several threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "tools/publish/layer.h"

namespace vexa::publish {

// A byte count in the launcher's wording (FormatByteSize), as UTF-8.
std::string Size(uint64_t bytes);

class ProgressReport {
 public:
  // label: what is being done ("hashing"); out receives the bar or the lines.
  ProgressReport(std::ostream& out, bool terminal, std::string label, uint64_t totalFiles, uint64_t totalBytes);

  void AddBytes(uint64_t bytes);
  void FileDone();
  // The final state: the bar at its end followed by a line break, or the last plain line.
  void Finish();

 private:
  void Report();
  std::string Line(uint64_t files, uint64_t bytes) const;

  std::ostream& out_;
  const bool terminal_;
  const std::string label_;
  const uint64_t totalFiles_;
  const uint64_t totalBytes_;
  std::atomic<uint64_t> files_{0};
  std::atomic<uint64_t> bytes_{0};
  std::mutex mutex_;  // guards the output and the fields below
  std::chrono::steady_clock::time_point lastDraw_{};
  uint64_t lastTenth_ = 0;
  bool finished_ = false;
};

}  // namespace vexa::publish
