/*
 * Polls for a window with the given caption, copies the text of its first non-empty Static child
 * and posts the OK command. The enumeration callback hands the text back through a pointer to the
 * caller's string.
 */
#include "tests/support/message_box.h"

#include <windows.h>

namespace vexa::test {
namespace {

BOOL CALLBACK FindStatic(HWND child, LPARAM context) {
  wchar_t className[64];
  GetClassNameW(child, className, 64);
  if (lstrcmpiW(className, L"Static") != 0) return TRUE;
  const int length = GetWindowTextLengthW(child);
  if (length <= 0) return TRUE;  // the icon is a Static without text
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(child, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  *reinterpret_cast<std::wstring*>(context) = text;
  // FALSE ends the enumeration, so later children cannot overwrite the text.
  return FALSE;
}

}  // namespace

std::optional<std::wstring> TakeMessageBox(std::wstring_view caption, uint32_t timeoutMs) {
  const std::wstring title(caption);
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < deadline) {
    HWND box = FindWindowW(nullptr, title.c_str());
    if (box != nullptr) {
      std::wstring text;
      // The text child may appear a moment after the box itself.
      for (int i = 0; i < 50 && text.empty(); ++i) {
        // Up to 50 tries 20 ms apart give the text about a second; after that the box is dismissed
        // and an empty text returned.
        EnumChildWindows(box, FindStatic, reinterpret_cast<LPARAM>(&text));
        if (text.empty()) Sleep(20);
      }
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return text;
    }
    Sleep(25);
  }
  return std::nullopt;
}

}  // namespace vexa::test
