/*
 * Sets up the shared ground for the transfer tests and turns what a download leaves behind into
 * values a test can compare. Publish starts a test by putting bytes on the server and returning an
 * Entry. That entry's path then leads to the server path, the staged copy and the resume record
 * alike, so a test needs nothing else to find them. The free functions check file contents and
 * ranges, and DownloadLog collects progress calls under a lock.
 */
#include "tests/transfer/transfer_fixture.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/text.h"
#include "tests/support/test_release.h"

namespace vexa::test {

std::string FileBytes(const std::filesystem::path& path) {
  // A missing file already throws here, from file_size; a file that shrinks before the read is
  // caught by the count below.
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

std::string RangeValue(uint64_t start, uint64_t end) {
  // The header's last byte is inclusive, so [0, 1024) becomes "bytes=0-1023". The range must not
  // be empty: an end of 0 would wrap.
  return "bytes=" + std::to_string(start) + "-" + std::to_string(end - 1);
}

std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

::testing::AssertionResult ClaimedBytesMatch(const std::string& staged, const std::string& bytes,
                                             const RangeBounds& bounds, const RangePositions& positions) {
  for (int i = 0; i < RangeCount; ++i) {
    const uint64_t begin = bounds[i], end = positions[i];
    if (end == begin) continue;
    // The size test comes first because compare throws when begin lies past the end of the copy.
    if (end > staged.size() || staged.compare(begin, end - begin, bytes, begin, end - begin) != 0) {
      return ::testing::AssertionFailure() << "range " << i << " claims bytes " << begin << " to " << end
                                           << " of a copy of " << staged.size() << " bytes that differ";
    }
  }
  return ::testing::AssertionSuccess();
}

DownloadProgress DownloadLog::Callback() {
  // The callback holds a pointer to this log, so the log must outlive every copy of it.
  return [this](uint64_t position, uint64_t delta) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(position, delta);
  };
}

std::vector<std::pair<uint64_t, uint64_t>> DownloadLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Members are built in the header's order, which this list depends on: http_ needs server_, files_
// needs http_, and resumeFolder_ needs staging_.
TransferTest::TransferTest()
    : http_(server_.BaseUrl()), files_(http_, ""), staging_(dir_ / L"staging"), resumeFolder_(staging_ / L".ranges") {}

Entry TransferTest::Publish(const std::string& path, std::string bytes) {
  // Size and hash are taken before the bytes are moved to the server.
  Entry entry{path, bytes.size(), Sha256Hex(bytes)};
  server_.Put("/vexa/" + path, std::move(bytes));
  return entry;
}

std::filesystem::path TransferTest::Staged(const Entry& entry) const { return staging_ / ToWide(entry.path); }

std::filesystem::path TransferTest::Record(const Entry& entry) const {
  return resumeFolder_ / ToWide(entry.path);
}

std::vector<std::string> TransferTest::RangesRequested(const Entry& entry) const {
  std::vector<std::string> ranges;
  for (const RecordedRequest& request : server_.RequestsFor(ServerPath(entry))) {
    ranges.push_back(request.Header("Range").value_or(""));
  }
  // Sorting makes the result independent of arrival order. It compares text, so "bytes=1000-1999"
  // comes before "bytes=200-299"; repeated requests stay in the list.
  return Sorted(std::move(ranges));
}

}  // namespace vexa::test
