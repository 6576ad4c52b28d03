// What the transfer tests share: a release server in the test process, one Http connection to
// it and the release files behind it, a staging folder, release files with deterministic
// contents, a read buffer and the progress they report.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/release_list.h"
#include "core/types.h"
#include "transfer/range_layout.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/release_server.h"
#include "tests/support/sizes.h"
#include "tests/support/temp_dir.h"

namespace vexa::test {

// The whole file in one read.
std::string FileBytes(const std::filesystem::path& path);

// "bytes=a-b" for the range [start, end).
std::string RangeValue(uint64_t start, uint64_t end);

std::vector<std::string> Sorted(std::vector<std::string> values);

// Whether every byte the positions claim (each range from its start up to its position) is the
// file's byte in the staged copy. A range that has not started claims nothing, even when the
// copy ends before it.
::testing::AssertionResult ClaimedBytesMatch(const std::string& staged, const std::string& bytes,
                                             const RangeBounds& bounds, const RangePositions& positions);

// Every (position, delta) call a download made.
class DownloadLog {
 public:
  DownloadProgress Callback();
  std::vector<std::pair<uint64_t, uint64_t>> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<uint64_t, uint64_t>> calls_;
};

class TransferTest : public testing::Test {
 protected:
  TransferTest();

  // Puts the bytes on the server at the release path and returns their entry.
  Entry Publish(const std::string& path, std::string bytes);
  std::string ServerPath(const Entry& entry) const { return "/vexa/" + entry.path; }

  std::filesystem::path Staged(const Entry& entry) const;
  std::filesystem::path Record(const Entry& entry) const;

  // The Range header of each request the server saw for the entry ("" for none), sorted.
  std::vector<std::string> RangesRequested(const Entry& entry) const;

  // A transfer outside any pool with the fixture's pause flag and buffer.
  TransferContext Transfer(DownloadProgress progress) { return {cancel_, nullptr, buffer_, std::move(progress)}; }

  TempDir dir_;
  ReleaseServer server_;
  Http http_;
  ReleaseFiles files_;  // at the connection's base path
  std::filesystem::path staging_;
  std::filesystem::path resumeFolder_;
  CancelFlag cancel_{false};
  std::vector<std::byte> buffer_ = std::vector<std::byte>(ReadBufferSize);
};

}  // namespace vexa::test
