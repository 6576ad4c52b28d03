// The frame decoder of packed objects: a chunk's frame decoded into a buffer of exactly its
// length, and every way a frame can be wrong refused as a value, with the decoder's window capped
// by that length.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <zstd.h>

#include "core/packed_frame.h"

namespace vexa {
namespace {

// Text that zstd shrinks a lot, and that differs at every line.
std::string TextBytes(size_t size) {
  std::string text;
  for (size_t line = 0; text.size() < size; ++line) text += "unit " + std::to_string(line * 7919 % 100003) + " moves north\n";
  text.resize(size);
  return text;
}

// How zstd compresses one chunk when it knows its length (as vexa-publish does); the other
// options make the frames a publisher never writes.
struct FrameOptions {
  bool declareSize = true;  // the frame header gives the content size
  int windowLog = 0;        // 0: zstd's choice for the input's length
  bool sizeUnknown = false;  // compressed in two calls, so zstd does not know the length up front
};

std::string Compress(const std::string& input, const FrameOptions& options = {}) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, options.declareSize ? 1 : 0);
  if (options.windowLog != 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, options.windowLog);
  std::string frame(ZSTD_compressBound(input.size()), '\0');
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  const size_t half = options.sizeUnknown ? input.size() / 2 : 0;
  ZSTD_inBuffer first{input.data(), half, 0};
  if (half > 0) ZSTD_compressStream2(context, &out, &first, ZSTD_e_continue);
  ZSTD_inBuffer rest{input.data() + half, input.size() - half, 0};
  size_t left = 1;
  while (left != 0) {
    left = ZSTD_compressStream2(context, &out, &rest, ZSTD_e_end);
    EXPECT_FALSE(ZSTD_isError(left));
    if (ZSTD_isError(left)) break;
  }
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  return frame;
}

std::span<const std::byte> FrameBytes(const std::string& frame) {
  return std::as_bytes(std::span(frame.data(), frame.size()));
}

FrameFault DecodeInto(const std::string& frame, std::vector<std::byte>& out) {
  FrameDecoder decoder;
  return decoder.Decode(FrameBytes(frame), out);
}

std::string Text(const std::vector<std::byte>& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

TEST(FrameDecoder, DecodesAChunkIntoABufferOfExactlyItsLength) {
  FrameDecoder decoder;
  for (const size_t length : {size_t{1}, size_t{100}, size_t{65536}, size_t{262144}, MaxFrameOutputBytes}) {
    const std::string chunk = TextBytes(length);
    for (const bool declareSize : {true, false}) {
      const std::string frame = Compress(chunk, {.declareSize = declareSize});
      std::vector<std::byte> out(length);
      ASSERT_EQ(decoder.Decode(FrameBytes(frame), out), FrameFault::None) << length << " " << declareSize;
      EXPECT_EQ(Text(out), chunk) << length;
    }
  }
}

TEST(FrameDecoder, RefusesEveryFrameThatIsNotExactlyTheChunk) {
  const std::string chunk = TextBytes(65536);
  const std::string frame = Compress(chunk);
  const std::string undeclared = Compress(chunk, {.declareSize = false});
  struct Case {
    const char* name;
    std::string frame;
    size_t outLength;
    FrameFault fault;
  };
  const Case cases[] = {
      {"no bytes", "", 65536, FrameFault::Undecodable},
      {"not a frame", std::string(100, 'x'), 65536, FrameFault::Undecodable},
      {"cut short", frame.substr(0, frame.size() - 1), 65536, FrameFault::Undecodable},
      {"cut short, no size declared", undeclared.substr(0, undeclared.size() - 1), 65536, FrameFault::Undecodable},
      {"only the header", frame.substr(0, 6), 65536, FrameFault::Undecodable},
      {"a byte after it", frame + '\0', 65536, FrameFault::TrailingBytes},
      {"a second frame after it", frame + frame, 65536, FrameFault::TrailingBytes},
      {"declares more than the chunk", frame, 65535, FrameFault::TooLong},
      {"declares less than the chunk", frame, 65537, FrameFault::TooShort},
      {"decodes to more, declaring nothing", undeclared, 65535, FrameFault::TooLong},
      {"decodes to less, declaring nothing", undeclared, 65537, FrameFault::TooShort},
      {"an empty frame", Compress(""), 65536, FrameFault::TooShort},
      {"an output above the largest chunk", Compress(TextBytes(MaxFrameOutputBytes + 1)), MaxFrameOutputBytes + 1,
       FrameFault::Undecodable},
  };
  for (const Case& c : cases) {
    std::vector<std::byte> out(c.outLength);
    EXPECT_EQ(DecodeInto(c.frame, out), c.fault) << c.name;
  }
}

TEST(FrameDecoder, AFrameThatAsksForAWindowAboveItsChunksIsRefusedWhateverItHolds) {
  // zstd makes such a frame only when it does not know the input's length: level 3 then asks for a
  // 2 MiB window. The decoder allows a 64 KiB chunk a 64 KiB window, so it never allocates more.
  const std::string chunk = TextBytes(65536);
  const std::string wide = Compress(chunk, {.declareSize = false, .sizeUnknown = true});
  std::vector<std::byte> out(65536);
  EXPECT_EQ(DecodeInto(wide, out), FrameFault::Undecodable);
  // The same bytes within the chunk's window decode.
  const std::string narrow = Compress(chunk, {.declareSize = false, .windowLog = 16, .sizeUnknown = true});
  EXPECT_EQ(DecodeInto(narrow, out), FrameFault::None);
  EXPECT_EQ(Text(out), chunk);
  // A frame of 128 KiB in a 64 KiB window, declaring nothing, stops one byte past the chunk.
  const std::string longer = Compress(TextBytes(131072), {.declareSize = false, .windowLog = 16, .sizeUnknown = true});
  EXPECT_EQ(DecodeInto(longer, out), FrameFault::TooLong);
}

TEST(FrameDecoder, TheWindowGrowsWithTheChunkUpToTheLargest) {
  const std::pair<size_t, int> cases[] = {{1, 10}, {1024, 10}, {1025, 11}, {65536, 16}, {65537, 17},
                                          {MaxFrameOutputBytes, 22}, {MaxFrameOutputBytes + 1, 22}};
  for (const auto& [length, log] : cases) EXPECT_EQ(FrameWindowLogFor(length), log) << length;
}

TEST(UnpackChunk, CopiesAStoredChunkAndDecodesAFrame) {
  FrameDecoder decoder;
  const std::string stored = "stored as it is";
  std::vector<std::byte> out(stored.size());
  const PackedChunk raw{static_cast<uint32_t>(stored.size()), static_cast<uint32_t>(stored.size()), {}};
  EXPECT_EQ(UnpackChunk(decoder, raw, FrameBytes(stored), out), FrameFault::None);
  EXPECT_EQ(Text(out), stored);

  const std::string chunk = TextBytes(20000);
  const std::string frame = Compress(chunk);
  const PackedChunk packed{20000, static_cast<uint32_t>(frame.size()), {}};
  out.assign(20000, std::byte{0});
  EXPECT_EQ(UnpackChunk(decoder, packed, FrameBytes(frame), out), FrameFault::None);
  EXPECT_EQ(Text(out), chunk);

  // Bytes of another length than the record's, or a buffer of another length than the chunk's.
  EXPECT_EQ(UnpackChunk(decoder, packed, FrameBytes(frame + 'x'), out), FrameFault::TrailingBytes);
  EXPECT_EQ(UnpackChunk(decoder, packed, FrameBytes(frame.substr(1)), out), FrameFault::Undecodable);
  std::vector<std::byte> shorter(19999);
  EXPECT_EQ(UnpackChunk(decoder, packed, FrameBytes(frame), shorter), FrameFault::Undecodable);
}

TEST(FrameDecoder, MovesItsContext) {
  FrameDecoder first;
  FrameDecoder second(std::move(first));
  const std::string chunk = TextBytes(5000);
  std::vector<std::byte> out(5000);
  EXPECT_EQ(second.Decode(FrameBytes(Compress(chunk)), out), FrameFault::None);
  first = std::move(second);
  EXPECT_EQ(first.Decode(FrameBytes(Compress(chunk)), out), FrameFault::None);
}

}  // namespace
}  // namespace vexa
