// Turns the byte counts of every transfer of one PrepareFiles call into one Progress record.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

inline constexpr wchar_t DownloadingStatus[] = L"Downloading and preparing game files\u2026";

// Overall percentage for prepared of total bytes: 10..95, the divisor never below 1.
int32_t DownloadPercent(uint64_t prepared, uint64_t total);

class FileProgress {
 public:
  // The name of file index for the detail line (its last path component), kept by the caller
  // while this object lives.
  using NameOf = std::function<std::wstring_view(size_t index)>;

  // count files of total bytes whose names the caller keeps: per file, only its bytes done are
  // kept here. The record and callback belong to the caller and must outlive this object.
  FileProgress(size_t count, uint64_t total, NameOf nameOf, Progress& record, const ProgressCallback& callback);
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  // The single place where download progress enters the record. position: bytes of file index
  // now present in its staged copy (it may go down when a download restarts from 0); delta:
  // bytes just received. Runs the callback under the progress lock.
  void ReportFileProgress(size_t index, uint64_t position, uint64_t delta);

  uint64_t total() const { return total_; }
  uint64_t prepared() const;

 private:
  const NameOf nameOf_;
  const uint64_t total_;
  Progress& record_;
  const ProgressCallback& callback_;

  mutable std::mutex mutex_;  // guards done_, prepared_, the record and the callback call
  std::vector<uint64_t> done_;
  uint64_t prepared_ = 0;
};

}  // namespace vexa
