// How a SHA-256 digest is written everywhere in the launcher: 64 lower-case hexadecimal
// characters. Platform-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

inline constexpr size_t DigestBytes = 32;
inline constexpr size_t DigestTextLength = 64;

namespace detail {
template <typename Char>
constexpr bool IsDigestText(std::basic_string_view<Char> text) {
  if (text.size() != DigestTextLength) return false;
  for (const Char c : text) {
    if (!((c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f')))) return false;
  }
  return true;
}
}  // namespace detail

// Exactly 64 characters, each one of "0123456789abcdef".
constexpr bool IsDigestText(std::string_view text) { return detail::IsDigestText(text); }
constexpr bool IsDigestText(std::wstring_view text) { return detail::IsDigestText(text); }

// The text of a finished digest: each byte as two lower-case hexadecimal digits, high half first.
inline std::string DigestText(std::span<const uint8_t, DigestBytes> digest) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text(DigestTextLength, '0');
  for (size_t i = 0; i < DigestBytes; ++i) {
    text[2 * i] = Hex[digest[i] >> 4];
    text[2 * i + 1] = Hex[digest[i] & 0x0F];
  }
  return text;
}

// The 32 bytes a digest text stands for; none for any text that is not one (IsDigestText).
inline std::optional<std::array<uint8_t, DigestBytes>> DigestFromText(std::string_view text) {
  if (!IsDigestText(text)) return std::nullopt;
  auto value = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  std::array<uint8_t, DigestBytes> digest{};
  for (size_t i = 0; i < DigestBytes; ++i) {
    digest[i] = static_cast<uint8_t>(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
  }
  return digest;
}

}  // namespace vexa
