#include "core/packed_frame.h"

#include <cstring>
#include <utility>

#include <zstd.h>

#include "core/errors.h"

namespace vexa {

int FrameWindowLogFor(size_t outputLength) {
  constexpr int SmallestWindowLog = 10;  // zstd's smallest window
  constexpr int LargestWindowLog = 22;   // MaxFrameOutputBytes
  int log = SmallestWindowLog;
  while (log < LargestWindowLog && (size_t{1} << log) < outputLength) ++log;
  return log;
}

FrameDecoder::FrameDecoder() : context_(ZSTD_createDCtx()) {
  if (context_ == nullptr) ThrowError("Unable to start the zstd decoder.");
}

FrameDecoder::~FrameDecoder() { ZSTD_freeDCtx(context_); }

FrameDecoder::FrameDecoder(FrameDecoder&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

FrameDecoder& FrameDecoder::operator=(FrameDecoder&& other) noexcept {
  if (this != &other) {
    ZSTD_freeDCtx(context_);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

FrameFault FrameDecoder::Decode(std::span<const std::byte> frame, std::span<std::byte> out) {
  if (context_ == nullptr || out.empty() || out.size() > MaxFrameOutputBytes) return FrameFault::Undecodable;
  // A declared content size is only compared, never used: zstd itself refuses a frame whose
  // blocks add up to another length.
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return FrameFault::Undecodable;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != out.size()) {
    return declared > out.size() ? FrameFault::TooLong : FrameFault::TooShort;
  }
  if (ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_and_parameters)) ||
      ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, FrameWindowLogFor(out.size())))) {
    return FrameFault::Undecodable;
  }

  ZSTD_inBuffer input{frame.data(), frame.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // Once out is full, one byte more would show a frame that decodes to more.
  std::byte extra{};
  bool full = false;
  for (;;) {
    const size_t readBefore = input.pos;
    const size_t writtenBefore = output.pos;
    const size_t hint = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(hint)) return FrameFault::Undecodable;
    if (full && output.pos > 0) return FrameFault::TooLong;
    if (hint == 0) break;  // the frame is complete
    if (!full && output.pos == output.size) {
      full = true;
      output = ZSTD_outBuffer{&extra, 1, 0};
      continue;
    }
    // No progress: the frame is cut short (zstd wants input that is not there).
    if (input.pos == readBefore && output.pos == writtenBefore) return FrameFault::Undecodable;
  }
  if (input.pos != input.size) return FrameFault::TrailingBytes;
  return full || output.pos == out.size() ? FrameFault::None : FrameFault::TooShort;
}

FrameFault UnpackChunk(FrameDecoder& decoder, const PackedChunk& chunk, std::span<const std::byte> packed,
                       std::span<std::byte> out) {
  if (out.size() != chunk.length || chunk.packedLength == 0 || chunk.packedLength > chunk.length) {
    return FrameFault::Undecodable;
  }
  if (packed.size() > chunk.packedLength) return FrameFault::TrailingBytes;
  if (packed.size() < chunk.packedLength) return FrameFault::Undecodable;
  if (chunk.stored()) {
    std::memcpy(out.data(), packed.data(), packed.size());
    return FrameFault::None;
  }
  return decoder.Decode(packed, out);
}

}  // namespace vexa
