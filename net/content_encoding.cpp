/*
 * Returning normally is the go-ahead to read the body; a refusal comes only as an exception, which
 * carries a printable copy of the header value.
 */
#include "net/content_encoding.h"

#include <string>

#include "core/errors.h"
#include "net/http_client.h"
#include "net/request_rules.h"

namespace vexa {

bool IsIdentityEncoding(std::wstring_view value) {
  value = TrimHeaderValue(value);
  return value.empty() || EqualsIgnoringAsciiCase(value, "identity");
}

void CheckContentEncoding(const HttpResponse& response, std::string_view path) {
  const std::optional<std::wstring> encoding = response.ContentEncoding();
  if (!encoding || IsIdentityEncoding(*encoding)) return;
  // Only printable ASCII of the value reaches the message, at most 64 characters of it.
  std::string shown;
  // Trimmed again because IsIdentityEncoding trims only its own view. "gzip" is shown as it is,
  // while a line break or an accented letter becomes '?'.
  for (const wchar_t c : TrimHeaderValue(*encoding)) {
    if (shown.size() == 64) break;
    shown += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  throw TransferFault(FaultKind::EncodingRefused, "The download server sent " + std::string(path) +
                                                      " with Content-Encoding \"" + shown +
                                                      "\", which the launcher cannot use.");
}

}  // namespace vexa
