/*
 * Builds the quoted form in one pass, casting each byte to unsigned char so that UTF-8 bytes from
 * 0x80 up are not taken for negative, and so control, values.
 */
#include "tools/publish/common/quoted_text.h"

#include <cstdio>

namespace vexa::publish {

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace vexa::publish
