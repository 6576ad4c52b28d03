// Platform side of the text conversions and of ThrowWindowsError.
#include <windows.h>

#include "core/errors.h"
#include "core/text.h"

namespace vexa {

std::wstring ToWide(std::string_view text) {
  // The Windows conversion reports a length of zero as an error, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without a buffer the call only counts: the two bytes of "é" give 1. The explicit size keeps a
  // terminator out of the count.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

void ThrowWindowsError(std::string_view message) {
  // Read before the message string is built, since an allocation could change the thread's last
  // error.
  const DWORD error = GetLastError();
  ThrowWindowsErrorCode(std::string(message), error);
}

}  // namespace vexa
