// Where each phase of a run puts the progress bar: the one table of percentages that the engine,
// the launcher's own update and the window share. Platform-free.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vexa {

// A phase that moves the bar from `from` to `to` as its bytes are done.
struct PercentBand {
  int32_t from;
  int32_t to;

  // from + done * (to - from) / total, rounded down, the divisor never below 1. done * (to - from)
  // must fit in 64 bits (true for any release below 200 PB).
  constexpr int32_t At(uint64_t done, uint64_t total) const {
    return from + static_cast<int32_t>(done * static_cast<uint64_t>(to - from) / std::max<uint64_t>(total, 1));
  }
};

// A run that is starting: preparing, connecting, fetching the release list (and the empty bar
// before any run).
inline constexpr int32_t ConnectingPercent = 0;
// "Checking game files…": the bytes of the release hashed so far, over all of its bytes.
inline constexpr PercentBand CheckingBand{0, 10};
// "Downloading and preparing game files…": the bytes of the files to update that are staged, over
// all of their bytes.
inline constexpr PercentBand DownloadingBand{10, 95};
// "Applying the release…": from here on a run moves files into place and can no longer pause.
inline constexpr int32_t ApplyingPercent = 96;
// A finished run, and a launcher update that is handing over to the new build.
inline constexpr int32_t DonePercent = 100;

// The launcher's own update, "Downloading the new launcher…": the bytes of the new build present,
// over its size. "Restarting the launcher…" then shows DonePercent.
inline constexpr PercentBand LauncherDownloadBand{0, 95};

static_assert(CheckingBand.from == ConnectingPercent && CheckingBand.to == DownloadingBand.from);
static_assert(DownloadingBand.to < ApplyingPercent && ApplyingPercent < DonePercent);
static_assert(LauncherDownloadBand.to < DonePercent);

}  // namespace vexa
