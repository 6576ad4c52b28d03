// Thin wrappers over the child-control calls the window makes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "ui/layer.h"

namespace vexa {

// Creating, reading and changing child controls, mostly named by parent window and identifier so
// that callers need not hold handles.
HWND CreateChildControl(HWND parent, int id, const wchar_t* className, std::wstring_view text,
                        DWORD styles, HINSTANCE instance);

void SetControlText(HWND parent, int id, std::wstring_view text);
// Takes the control's own handle, not parent and id; empty when there is no text.
std::wstring ControlText(HWND control);
void EnableControl(HWND parent, int id, bool enabled);
void ShowControl(HWND parent, int id, bool visible);
void SetProgressPosition(HWND parent, int id, int percent);
bool IsChecked(HWND parent, int id);
void SetChecked(HWND parent, int id, bool checked);

}  // namespace vexa
