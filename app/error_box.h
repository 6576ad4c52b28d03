// The top-level message box for errors: no owner window, error icon, OK button.
#pragma once

#include <string_view>

#include "app/layer.h"

namespace vexa {

inline constexpr wchar_t LauncherCaption[] = L"VEXA Launcher";
inline constexpr wchar_t LauncherUpdateCaption[] = L"VEXA Launcher update";

void ShowErrorBox(std::wstring_view caption, std::wstring_view text);

}  // namespace vexa
