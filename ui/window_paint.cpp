// Painting the client area and header, the owner-drawn buttons and the static controls' colours.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "ui/control_ids.h"
#include "ui/header_fonts.h"
#include "ui/layout.h"
#include "ui/window.h"
#include "ui/window_state.h"
#include "ui/window_texts.h"

namespace vexa {
namespace {

Gdiplus::Color ToGdiplusColor(Rgb colour, BYTE alpha = 255) {
  return Gdiplus::Color(alpha, colour.red, colour.green, colour.blue);
}

// Disabled outranks accent, and accent outranks the plain fill; a disabled button looks the same
// pressed or not.
Rgb ButtonFillColour(bool disabled, bool accent, bool pressed) {
  if (disabled) return colour::DisabledFill;
  if (accent) return pressed ? colour::AccentPressedFill : colour::AccentFill;
  return pressed ? colour::ButtonPressedFill : colour::ButtonFill;
}

Rgb ButtonTextColour(bool disabled, bool accent) {
  if (disabled) return colour::DisabledText;
  return accent ? colour::AccentText : colour::ButtonText;
}

}  // namespace

// Paints from back to front: background, artwork, shade, accent bar, then titles, so each layer
// covers the ones before it. It draws only on the given device context, because WM_PRINTCLIENT
// passes one that is not the window's own paint context.
void Window::Paint(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Plain GDI fills the whole client area first, so the window has a background even when GDI+ did
  // not start.
  FillRect(dc, &client, backgroundBrush_.get());
  if (!gdiplus_.started()) return;

  Gdiplus::Graphics graphics(dc);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  const int width = client.right - client.left;
  const int height = ScaleForDpi(HeaderHeight, dpi_);

  // Without artwork the header still gets its shade, bar and titles over the plain background.
  if (Gdiplus::Image* image = artwork_.image(); image != nullptr && width > 0) {
    const int imageWidth = static_cast<int>(image->GetWidth());
    const int imageHeight = static_cast<int>(image->GetHeight());
    const ArtworkBand band = ArtworkSourceBand(imageWidth, imageHeight, width, height);
    // The source is the image's full width but only a horizontal band of its rows, stretched to
    // fill the header.
    graphics.DrawImage(image, Gdiplus::Rect(0, 0, width, height), 0, band.top, imageWidth, band.height,
                       Gdiplus::UnitPixel);
  }

  // Both points have y = 0, so the shade changes only from left to right: one colour, with its
  // opacity going from the left alpha to the right alpha.
  Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(width, 0),
                                     ToGdiplusColor(colour::HeaderShade, colour::HeaderShadeLeftAlpha),
                                     ToGdiplusColor(colour::HeaderShade, colour::HeaderShadeRightAlpha));
  shade.SetWrapMode(Gdiplus::WrapModeTile);
  graphics.FillRectangle(&shade, 0, 0, width, height);

  Gdiplus::SolidBrush accent(ToGdiplusColor(colour::HeaderAccent));
  graphics.FillRectangle(&accent, ScaleForDpi(AccentBar.x, dpi_), ScaleForDpi(AccentBar.y, dpi_),
                         ScaleForDpi(AccentBar.width, dpi_), ScaleForDpi(AccentBar.height, dpi_));

  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  const HeaderFont titleFont =
      MakeHeaderFont(L"Segoe UI", static_cast<float>(ScaleForDpi(TitleFontSize, dpi_)), Gdiplus::FontStyleBold);
  const HeaderFont subtitleFont = MakeHeaderFont(
      L"Segoe UI Semibold", static_cast<float>(ScaleForDpi(SubtitleFontSize, dpi_)), Gdiplus::FontStyleRegular);
  Gdiplus::SolidBrush titleBrush(ToGdiplusColor(colour::Title));
  Gdiplus::SolidBrush subtitleBrush(ToGdiplusColor(colour::Subtitle));
  // Each title is drawn only if its own font could be made, so one missing font does not remove
  // the other line.
  if (titleFont) {
    graphics.DrawString(text::HeaderTitle, -1, titleFont.get(),
                        Gdiplus::PointF(static_cast<float>(ScaleForDpi(TitleX, dpi_)),
                                        static_cast<float>(ScaleForDpi(TitleY, dpi_))),
                        &titleBrush);
  }
  if (subtitleFont) {
    graphics.DrawString(text::HeaderSubtitle, -1, subtitleFont.get(),
                        Gdiplus::PointF(static_cast<float>(ScaleForDpi(SubtitleX, dpi_)),
                                        static_cast<float>(ScaleForDpi(SubtitleY, dpi_))),
                        &subtitleBrush);
  }
}

// Draws fill, label and focus mark in that order. The accent depends on ready_, not on the item's
// state, so a change of ready_ shows only once the button is repainted.
void Window::DrawButton(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_BUTTON) return;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool accent = static_cast<int>(item.CtlID) == AccentButtonId(ready_);

  RECT rect = item.rcItem;
  {
    const GdiBrush fill = MakeSolidBrush(ButtonFillColour(disabled, accent, pressed));
    FillRect(item.hDC, &rect, fill.get());
  }
  // The label's background stays transparent, so the fill just drawn shows between the letters.
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, ToColorRef(ButtonTextColour(disabled, accent)));
  {
    const ScopedSelection selectFont(item.hDC, font_.get());
    wchar_t label[100] = {};
    // The label is read from the control, so it shows whatever UpdateControls last set. The buffer
    // holds 99 characters and the terminator; longer text is cut.
    const int length = GetWindowTextW(item.hwndItem, label, 100);
    DrawTextW(item.hDC, label, length, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    // Negative amounts shrink the rectangle by 3 pixels on each side: 120 by 40 becomes 114 by 34.
    InflateRect(&rect, -3, -3);
    DrawFocusRect(item.hDC, &rect);
  }
}

// The text background colour matches the brush, so no box shows behind the letters. The system
// uses the returned brush after this call, so it must be the member that lives on, not a temporary
// one.
LRESULT Window::ColourStatic(HDC dc, HWND control) {
  SetBkColor(dc, ToColorRef(colour::Window));
  // The parameter named control does not hide the namespace here, because name lookup before ::
  // ignores variables.
  const bool status = GetDlgCtrlID(control) == control::StatusLine;
  SetTextColor(dc, ToColorRef(status ? colour::StatusText : colour::OtherText));
  return reinterpret_cast<LRESULT>(backgroundBrush_.get());
}

}  // namespace vexa
