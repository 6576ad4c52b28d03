/*
 * Creates child controls, then reads or changes them by parent and identifier, looking the handle
 * up on each call; only ControlText is given the handle itself.
 */
#include "ui/controls.h"

#include <windows.h>
#include <commctrl.h>

namespace vexa {

HWND CreateChildControl(HWND parent, int id, const wchar_t* className, std::wstring_view text,
                        DWORD styles, HINSTANCE instance) {
  // A string_view need not end in a null character, which the window call requires.
  const std::wstring title(text);
  // Starts with zero size, so it must be placed before it can be seen; for a child window the menu
  // argument carries its identifier.
  return CreateWindowExW(0, className, title.c_str(), WS_CHILD | WS_VISIBLE | styles, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void SetControlText(HWND parent, int id, std::wstring_view text) {
  const std::wstring value(text);
  SetWindowTextW(GetDlgItem(parent, id), value.c_str());
}

std::wstring ControlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  // One more for the terminating null: a length of 5 needs 6, and the resize below cuts to the
  // characters copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

void EnableControl(HWND parent, int id, bool enabled) { EnableWindow(GetDlgItem(parent, id), enabled ? TRUE : FALSE); }

void ShowControl(HWND parent, int id, bool visible) {
  ShowWindow(GetDlgItem(parent, id), visible ? SW_SHOW : SW_HIDE);
}

void SetProgressPosition(HWND parent, int id, int percent) {
  SendDlgItemMessageW(parent, id, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

bool IsChecked(HWND parent, int id) { return IsDlgButtonChecked(parent, id) == BST_CHECKED; }

void SetChecked(HWND parent, int id, bool checked) {
  CheckDlgButton(parent, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace vexa
