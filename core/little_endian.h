// Little-endian fields of the launcher's small binary formats (the chunk and packed indexes, the
// check record). Platform-free.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

// Reads fields in order from bytes that the caller has checked to be long enough.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - offset_; }

  uint64_t Number(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<uint8_t>(bytes_[offset_ + i])} << (8 * i);
    offset_ += width;
    return value;
  }

  void Bytes(std::span<uint8_t> out) {
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(bytes_[offset_++]);
  }

  // A view of the next length bytes as text.
  std::string_view Text(size_t length) {
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data()) + offset_, length);
    offset_ += length;
    return text;
  }

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
};

// Whether bytes begin with the format's magic.
inline bool StartsWithMagic(std::span<const std::byte> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char expected, std::byte actual) { return static_cast<std::byte>(expected) == actual; });
}

inline void AppendLittleEndian(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace vexa
