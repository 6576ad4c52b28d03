/*
 * Counts files and bytes reported by several threads and turns them into a progress display.
 * AddBytes and FileDone raise atomic counters without a lock, then call Report, which gives up if
 * another thread holds the mutex, so no worker waits for another's drawing. Report limits the
 * output by time on a terminal and by tenths elsewhere. Finish waits for the mutex and writes the
 * end state, after which Report draws nothing.
 */
#include "tools/publish/common/progress_report.h"

#include <algorithm>

#include "core/byte_size.h"
#include "core/text.h"

namespace vexa::publish {
namespace {

using namespace std::chrono_literals;

constexpr auto RedrawInterval = 100ms;
constexpr int BarWidth = 30;

}  // namespace

std::string Size(uint64_t bytes) { return ToUtf8(FormatByteSize(bytes)); }

ProgressReport::ProgressReport(std::ostream& out, bool terminal, std::string label, uint64_t totalFiles,
                               uint64_t totalBytes)
    : out_(out), terminal_(terminal), label_(std::move(label)), totalFiles_(totalFiles), totalBytes_(totalBytes) {}

void ProgressReport::AddBytes(uint64_t bytes) {
  bytes_ += bytes;
  Report();
}

void ProgressReport::FileDone() {
  ++files_;
  Report();
}

void ProgressReport::Finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  const std::string line = Line(files_.load(), bytes_.load());
  if (terminal_) {
    out_ << '\r' << line << "\n" << std::flush;
  } else if (lastTenth_ < 10) {
    // Skipped when Report has already printed the line for tenth 10.
    out_ << line << "\n" << std::flush;
  }
}

void ProgressReport::Report() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || finished_) return;  // another thread is drawing this very moment
  const uint64_t files = files_.load();
  const uint64_t bytes = bytes_.load();
  if (terminal_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < RedrawInterval) return;
    lastDraw_ = now;
    out_ << '\r' << Line(files, bytes) << std::flush;
    return;
  }
  // A plain line each time another tenth of the bytes (of the files, when there are no bytes) is done.
  const uint64_t tenth = totalBytes_ > 0 ? bytes * 10 / totalBytes_ : totalFiles_ > 0 ? files * 10 / totalFiles_ : 10;
  // With 200 bytes in all, 59 done give tenth 2 and 60 give 3, which prints a line; a jump over
  // several tenths prints one. Tenth 10 waits for the file count, since the bytes can be complete
  // before the last FileDone.
  if (tenth <= lastTenth_ || (tenth == 10 && files < totalFiles_)) return;
  lastTenth_ = tenth;
  out_ << Line(files, bytes) << "\n" << std::flush;
}

std::string ProgressReport::Line(uint64_t files, uint64_t bytes) const {
  const uint64_t percent =
      totalBytes_ > 0 ? std::min<uint64_t>(bytes * 100 / totalBytes_, 100) : totalFiles_ > 0 ? files * 100 / totalFiles_ : 100;
  std::string line;
  if (terminal_) {
    // 60 percent fills 18 of the 30 cells.
    const int filled = static_cast<int>(percent * BarWidth / 100);
    line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(BarWidth - filled), '.') + "] ";
  }
  line += label_ + " " + std::to_string(percent) + "%: " + std::to_string(files) + " of " + std::to_string(totalFiles_) +
          " files, " + Size(bytes) + " of " + Size(totalBytes_);
  if (terminal_) line += "   ";  // covers the tail of a longer earlier line
  return line;
}

}  // namespace vexa::publish
