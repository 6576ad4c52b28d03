// Damaged copies of signed bytes, for the tests of release-list signatures.
#pragma once

#include <cstddef>
#include <string>

namespace vexa::test {

// bytes with bit (0 the lowest) of the byte at index inverted.
inline std::string FlipBit(std::string bytes, size_t index, int bit) {
  bytes.at(index) = static_cast<char>(bytes.at(index) ^ (1 << bit));
  return bytes;
}

}  // namespace vexa::test
