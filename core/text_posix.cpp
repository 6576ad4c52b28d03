// The text conversions where wchar_t holds whole code points (the host build on Linux): UTF-8
// to UTF-32 and back, with U+FFFD for malformed input exactly where the Windows build puts it.
#include <cstdint>

#include "core/text.h"

namespace vexa {
namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes one sequence at text[i] and advances i past it, replacing malformed input the way the
// Windows build's conversion does (checked against it by the differential check, under Wine):
// - a byte that cannot start a sequence (0x80..0xC1, 0xF5..0xFF) is one replacement;
// - a sequence cut short by the end of the text takes the rest of the text with it, whatever
//   those bytes are, as one replacement;
// - a lead with a byte that is no continuation is one replacement, and the decoding goes on at
//   that byte;
// - an overlong form, a surrogate or a value above U+10FFFF is refused as soon as the first
//   continuation byte shows it, and that byte is part of the one replacement.
char32_t DecodeOne(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  size_t continuations = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3, value = lead & 0x07;
  } else {
    return Replacement;
  }
  if (continuations > text.size() - i) {
    i = text.size();
    return Replacement;
  }
  for (size_t k = 0; k < continuations; ++k) {
    if (!IsContinuation(byte(i))) return Replacement;
    value = (value << 6) | (byte(i++) & 0x3F);
    if (k == 0 && continuations == 3 && (value < 0x10 || value >= 0x110)) return Replacement;
    if (k == 0 && continuations == 2 && (value < 0x20 || (value >= 0x360 && value <= 0x37F))) return Replacement;
  }
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::wstring ToWide(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size();) wide += static_cast<wchar_t>(DecodeOne(text, i));
  return wide;
}

std::string ToUtf8(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t c : text) {
    const auto point = static_cast<char32_t>(c);
    AppendUtf8(narrow, point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ? Replacement : point);
  }
  return narrow;
}

}  // namespace vexa
