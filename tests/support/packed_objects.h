// Packed objects of test files, made as the publisher makes them: every chunk of the file's chunk
// index a zstd frame (stored as it is where a frame would not be 3 % shorter) with its packed
// index, or the whole file one frame.
#pragma once

#include <string>
#include <string_view>

#include "core/chunker.h"
#include "core/packed_index.h"

namespace vexa::test {

struct PackedForm {
  std::string object;  // the packed object's bytes
  std::string index;   // its packed index's bytes; empty for a whole-file object
  PackedIndex packed;  // what the index says (chunked only)
};

PackedForm PackChunks(std::string_view bytes, const ChunkerParameters& parameters = DefaultChunkerParameters);
PackedForm PackWhole(std::string_view bytes);

}  // namespace vexa::test
