// Reading the headers and body of one WinHTTP response.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>

#include "core/errors.h"
#include "net/request_rules.h"
#include "net/winhttp_body.h"

namespace vexa {

size_t WinHttpBody::Read(void* buffer, size_t size) {
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
  DWORD read = 0;
  if (!WinHttpReadData(request_.get(), buffer, wanted, &read)) {
    const DWORD error = GetLastError();
    ThrowWindowsErrorCode("The download was interrupted", error);
  }
  return read;
}

std::optional<std::wstring> WinHttpBody::ContentRange() const {
  // 256 bytes: 127 characters and the terminator. A longer value does not fit and counts as wrong.
  wchar_t value[128] = {};
  DWORD size = sizeof(value);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return std::wstring(value, std::min<size_t>(size / sizeof(wchar_t), 127));
}

std::optional<uint64_t> WinHttpBody::ContentLength() const {
  wchar_t value[32] = {};
  DWORD size = sizeof(value);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return ParseDecimal(std::wstring_view(value, size / sizeof(wchar_t)));
}

}  // namespace vexa
