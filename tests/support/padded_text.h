// Text grown with spaces to an exact length, as JSON allows after a document: the tests of the
// size limits of the launcher's small files. Platform-free.
#pragma once

#include <cstddef>
#include <string>

namespace vexa::test {

inline std::string Padded(std::string text, size_t size) {
  text.resize(size, ' ');
  return text;
}

}  // namespace vexa::test
