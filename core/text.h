// Text conversions used across the launcher. UTF-8 inside the engine, UTF-16 at the user's side.
#pragma once

#include <string>
#include <string_view>

namespace vexa {

// UTF-8 to UTF-16 with the platform's conversion; malformed input gets the platform's replacement.
std::wstring ToWide(std::string_view text);

// UTF-16 to UTF-8, for console output and error messages that quote a path.
std::string ToUtf8(std::wstring_view text);

// Lowers exactly the letters A to Z; every other character is kept.
template <typename Char>
constexpr Char LowerAscii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr bool IsAsciiLetter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

// LowerAscii of every byte.
std::string ToLowerAscii(std::string_view text);

}  // namespace vexa
