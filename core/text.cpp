/*
 * Lowers a copy byte by byte; multi-byte UTF-8 sequences pass through unchanged.
 */
#include "core/text.h"

namespace vexa {

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace vexa
