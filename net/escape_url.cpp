// Release path to request-path text. No platform calls.
#include "net/escape_url.h"

namespace vexa {

std::wstring EscapeUrlPath(std::string_view path) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  std::wstring escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    // Without the unsigned step, a byte such as 0xE9 could be sign-extended when widened below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '(' || c == ')' || c == '+') {
      // For '+', byte 0x2B, the halves 2 and B pick the digits of %2B.
      escaped += L'%';
      escaped += static_cast<wchar_t>(HexDigits[byte >> 4]);
      escaped += static_cast<wchar_t>(HexDigits[byte & 0x0F]);
    } else {
      escaped += static_cast<wchar_t>(byte);
    }
  }
  return escaped;
}

}  // namespace vexa
