// Decoding the zstd frames of packed objects (core/packed_index.h) into buffers of exactly the
// length the index (or the release list) gives, with bounded memory whatever a frame claims: a
// frame's declared content size is never trusted for an allocation, the decoder's window is capped
// by the expected length, and a frame that decodes to more or fewer bytes, or is followed by more
// bytes, is refused. Faults are values: the launcher then falls back to the file's raw bytes.
// Platform-free (zstd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/packed_index.h"

struct ZSTD_DCtx_s;

namespace vexa {

enum class FrameFault {
  None,
  Undecodable,  // not a zstd frame, damaged, needs a dictionary or a window above the cap
  TooLong,      // decodes to more bytes than expected
  TooShort,     // decodes to fewer bytes than expected
  TrailingBytes,  // the frame ends before the bytes given do
};

// The largest output a frame may decode to: the largest chunk, and the largest whole-file object.
inline constexpr size_t MaxFrameOutputBytes = LargestChunkerMaximum;

// A zstd decoding context, owned: one per thread, reused for every frame. Its memory is the
// context's own (about 160 KiB) plus, for a frame that cannot be decoded in one pass, a window of
// at most the output's length rounded up to a power of two, and a block buffer (128 KiB).
class FrameDecoder {
 public:
  FrameDecoder();  // raises "Unable to start the zstd decoder." when out of memory
  ~FrameDecoder();
  FrameDecoder(FrameDecoder&& other) noexcept;
  FrameDecoder& operator=(FrameDecoder&& other) noexcept;
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Decodes the one frame that the bytes must hold into out, which has exactly the length it must
  // decode to (1 byte to MaxFrameOutputBytes; anything longer is Undecodable). Whatever the fault,
  // out may hold partial output afterwards.
  FrameFault Decode(std::span<const std::byte> frame, std::span<std::byte> out);

 private:
  ZSTD_DCtx_s* context_ = nullptr;
};

// One chunk of a chunked packed object: its packed bytes (packedLength of them) into out (length
// bytes), copied when it is stored as it is, decoded otherwise. A span of another length than the
// record's is Undecodable or TrailingBytes.
FrameFault UnpackChunk(FrameDecoder& decoder, const PackedChunk& chunk, std::span<const std::byte> packed,
                       std::span<std::byte> out);

// The window log the decoder allows for an output of this length: enough for every frame zstd makes
// of that many bytes (it never uses a larger window than the input needs), and no more.
int FrameWindowLogFor(size_t outputLength);

}  // namespace vexa
