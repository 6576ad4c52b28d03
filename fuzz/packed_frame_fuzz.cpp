// The frame reader of packed objects, as the launcher runs it on the bytes of a chunk's range.
// Input: the chunk's length (fuzz/fuzz_support.h, TakeFrameLength), then the frame. Properties:
// memory stays within the window the length allows (libFuzzer's malloc limit catches the rest),
// and a frame the reader accepts is exactly one zstd frame that zstd's one-shot decoder turns
// into the same bytes, as many as the chunk holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <zstd.h>

#include "core/packed_frame.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  std::string_view input = fuzz::AsText(data, size);
  const size_t length = fuzz::TakeFrameLength(input);
  const std::span<const std::byte> frame = std::as_bytes(std::span(input.data(), input.size()));
  static FrameDecoder decoder;
  std::vector<std::byte> out(length);
  const FrameFault fault = decoder.Decode(frame, out);
  if (fault != FrameFault::None) return 0;

  VEXA_CHECK(ZSTD_findFrameCompressedSize(frame.data(), frame.size()) == frame.size());
  std::vector<std::byte> reference(length + 1);
  const size_t decoded = ZSTD_decompress(reference.data(), reference.size(), frame.data(), frame.size());
  VEXA_CHECK(!ZSTD_isError(decoded) && decoded == length);
  VEXA_CHECK(std::equal(out.begin(), out.end(), reference.begin()));
  return 0;
}
