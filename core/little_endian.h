// Little-endian fields of the launcher's small binary formats (the chunk and packed indexes).
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vexa {

// Reads fields in order from bytes that the caller has checked to be long enough.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  uint64_t Number(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<uint8_t>(bytes_[offset_ + i])} << (8 * i);
    offset_ += width;
    return value;
  }

  void Bytes(std::span<uint8_t> out) {
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(bytes_[offset_++]);
  }

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
};

inline void AppendLittleEndian(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace vexa
