// Turns the byte counts of every transfer of one PrepareFiles call into one Progress record.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/phase_progress.h"
#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

inline constexpr wchar_t DownloadingStatus[] = L"Downloading and preparing game files\u2026";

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

  // The single place where download progress enters the record (DownloadingBand, never lower
  // than before). position: bytes of file index now present in its staged copy (it may go down
  // when a download restarts from 0); delta: bytes just received. Reports for one file come one
  // at a time (a file is one job, and its ranges report under one lock); reports for different
  // files may come at once. Runs the callback under the progress lock.
  void ReportFileProgress(size_t index, uint64_t position, uint64_t delta);

 private:
  const NameOf nameOf_;
  std::vector<uint64_t> done_;  // each element written only by the one report of its file
  PhaseProgress phase_;
};

}  // namespace vexa
