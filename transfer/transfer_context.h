// What every download call for one file carries along. Platform-free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

struct TransferContext {
  const CancelFlag& cancel;                 // the user's pause
  const std::atomic<bool>* stop = nullptr;  // the worker pool's stop flag; none outside a pool
  std::span<std::byte> buffer;              // the file's read buffer, also used to verify it
  DownloadProgress progress;                // (bytes of the file present, bytes just received); may be empty

  // Raises the pause message when cancel is set, else the stop message when stop is set.
  void CheckCancelled() const { vexa::CheckCancelled(cancel, stop); }
  void Report(uint64_t position, uint64_t received) const {
    if (progress) progress(position, received);
  }
};

}  // namespace vexa
