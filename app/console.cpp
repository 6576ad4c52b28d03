/*
 * Writes a line of text to standard output or standard error.
 */
#include "app/console.h"

#include <windows.h>

#include <string>

#include "core/text.h"

namespace vexa {

void WriteConsoleLine(std::wstring_view text, StdStream stream) {
  HANDLE handle = GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // GetStdHandle gives null when the process has no such standard handle.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string bytes = ToUtf8(text);
  bytes += "\r\n";
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace vexa
