// How a SHA-256 digest is written everywhere in the launcher: 64 lower-case hexadecimal
// characters. Platform-free.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexa {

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

}  // namespace vexa
