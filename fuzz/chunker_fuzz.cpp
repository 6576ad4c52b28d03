// Content-defined cut points over any bytes. Input: one byte choosing the parameters (minimum
// 64 << (b & 3), average four times that, maximum four times the average, normalisation
// (b >> 2) & 3), two bytes choosing where the stream is split into blocks, then the stream.
// Properties: the chunks cover the stream within the limits, and feeding it in two blocks cuts it
// where feeding it whole does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/chunker.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  if (size < 3) return 0;
  const ChunkerParameters parameters = fuzz::SmallChunkerParameters(data[0]);
  VEXA_CHECK(AreValidChunkerParameters(parameters));
  const size_t split = (data[1] | (data[2] << 8));
  const std::span<const std::byte> stream = std::as_bytes(std::span(data + 3, size - 3));

  const std::vector<uint32_t> whole = ChunkLengths(stream, parameters);
  uint64_t total = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    VEXA_CHECK(whole[i] >= 1 && whole[i] <= parameters.maxSize);
    if (i + 1 < whole.size()) VEXA_CHECK(whole[i] >= parameters.minSize);
    total += whole[i];
  }
  VEXA_CHECK(total == stream.size());

  Chunker chunker(parameters);
  std::vector<uint32_t> fed;
  uint64_t length = 0;
  const size_t first = split < stream.size() ? split : stream.size();
  for (std::span<const std::byte> block : {stream.first(first), stream.subspan(first)}) {
    while (!block.empty()) {
      const Chunker::Step step = chunker.Next(block);
      VEXA_CHECK(step.consumed > 0 && step.consumed <= block.size());
      length += step.consumed;
      block = block.subspan(step.consumed);
      if (step.cut) {
        fed.push_back(static_cast<uint32_t>(length));
        length = 0;
      }
    }
  }
  VEXA_CHECK(chunker.pending() == length);
  if (length > 0) fed.push_back(static_cast<uint32_t>(length));
  VEXA_CHECK(fed == whole);
  return 0;
}
