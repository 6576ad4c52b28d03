// Building the child controls and placing them for the window's DPI.
#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <array>

#include "ui/control_ids.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/window.h"
#include "ui/window_texts.h"

namespace vexa {
namespace {

struct ControlDefinition {
  int id;
  const wchar_t* className;
  const wchar_t* text;  // null: built at run time
  DWORD styles;         // besides WS_CHILD | WS_VISIBLE
};

// Creation order, which is also the Tab order.
constexpr std::array<ControlDefinition, 9> Controls = {{
    {control::FolderLabel, L"Static", L"", SS_PATHELLIPSIS | SS_NOPREFIX},
    {control::ChangeFolderButton, L"Button", text::ChangeFolder, WS_TABSTOP | BS_OWNERDRAW},
    {control::StatusLine, L"Static", L"", SS_ENDELLIPSIS | SS_NOPREFIX},
    {control::DetailLine, L"Static", L"", SS_ENDELLIPSIS | SS_NOPREFIX},
    {control::ProgressBar, PROGRESS_CLASSW, L"", PBS_SMOOTH},
    {control::SinglePlayerBox, L"Button", text::SinglePlayer, WS_TABSTOP | BS_AUTOCHECKBOX},
    {control::VersionLabel, L"Static", nullptr, SS_NOPREFIX},
    {control::MainButton, L"Button", text::Download, WS_TABSTOP | BS_OWNERDRAW},
    {control::PlayButton, L"Button", text::PlayCoop, WS_TABSTOP | BS_OWNERDRAW},
}};

GdiFont CreateControlFont(int dpi) {
  return GdiFont(CreateFontW(-ScaleForDpi(ControlFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
}

}  // namespace

void Window::BuildControls() {
  dpi_ = static_cast<int>(GetDpiForWindow(hwnd_));
  backgroundBrush_ = MakeSolidBrush(colour::Window);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring versionText = text::LauncherVersionLabel();
  for (const ControlDefinition& definition : Controls) {
    const wchar_t* title = definition.text != nullptr ? definition.text : versionText.c_str();
    CreateChildControl(hwnd_, definition.id, definition.className, title, definition.styles, instance);
  }
  // Without visual styles these two take the colours set below and from WM_CTLCOLORSTATIC.
  // A class list that names no theme class switches the styles off. Empty strings do so on
  // Windows but leave Wine's theme in place; a single space works on both.
  SetWindowTheme(GetDlgItem(hwnd_, control::ProgressBar), L" ", L" ");
  SetWindowTheme(GetDlgItem(hwnd_, control::SinglePlayerBox), L" ", L" ");

  SyncCheckBox();
  SendDlgItemMessageW(hwnd_, control::ProgressBar, PBM_SETBARCOLOR, 0, ToColorRef(colour::ProgressBar));
  SendDlgItemMessageW(hwnd_, control::ProgressBar, PBM_SETBKCOLOR, 0, ToColorRef(colour::ProgressBackground));
  Layout();
  RefreshInstallState();
}

void Window::Layout() {
  GdiFont newFont = CreateControlFont(dpi_);
  for (const ControlRect& rect : ControlLayout) {
    HWND child = GetDlgItem(hwnd_, rect.id);
    MoveWindow(child, ScaleForDpi(rect.x, dpi_), ScaleForDpi(rect.y, dpi_), ScaleForDpi(rect.width, dpi_),
               ScaleForDpi(rect.height, dpi_), TRUE);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(newFont.get()), TRUE);
  }
  // Every control now uses the new font; the previous one goes only now.
  font_ = std::move(newFont);
}

void Window::OnDpiChanged(int newDpi, const RECT& suggested) {
  dpi_ = newDpi;
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

}  // namespace vexa
