/*
 * Shows an error and waits until it is dismissed.
 */
#include "app/error_box.h"

#include <windows.h>

#include <string>

namespace vexa {

void ShowErrorBox(std::wstring_view caption, std::wstring_view text) {
  // MessageBoxW needs null-terminated text, which a view does not guarantee.
  const std::wstring captionText(caption);
  const std::wstring bodyText(text);
  MessageBoxW(nullptr, bodyText.c_str(), captionText.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace vexa
