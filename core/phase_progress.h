// One phase of a run turned into the run's progress record: a byte counter placed in the phase's
// percentage band. The compare phase and the downloads both report through it. Platform-free.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/progress_scale.h"
#include "core/types.h"

namespace vexa {

class PhaseProgress {
 public:
  // total: the phase's bytes. The status text, record and callback belong to the caller and must
  // outlive this object; the callback may be empty.
  PhaseProgress(const wchar_t* status, PercentBand band, uint64_t total, Progress& record,
                const ProgressCallback& callback);
  PhaseProgress(const PhaseProgress&) = delete;
  PhaseProgress& operator=(const PhaseProgress&) = delete;

  // Under one lock: the phase's count of bytes done moves by change (modulo 2^64, so a part that
  // starts again passes the bytes it drops as a wrapped negative change); the record takes the
  // phase's status, the file's name, its place in the band, never lower than the record already
  // shows, and received more downloaded bytes; then the callback runs.
  void Advance(std::wstring_view file, uint64_t change, uint64_t received);

 private:
  const wchar_t* const status_;
  const PercentBand band_;
  const uint64_t total_;
  Progress& record_;
  const ProgressCallback& callback_;

  std::mutex mutex_;  // guards done_, the record and the callback call
  uint64_t done_ = 0;
};

}  // namespace vexa
