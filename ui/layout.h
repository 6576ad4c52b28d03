// Geometry of the window in 96-DPI units and its scaling to the window's DPI. No platform calls.
#pragma once

#include <array>
#include <cstdint>

#include "ui/control_ids.h"
#include "ui/layer.h"

namespace vexa {

inline constexpr int BaseDpi = 96;

inline constexpr int ClientWidth = 730;
inline constexpr int ClientHeight = 526;
inline constexpr int HeaderHeight = 242;

struct ControlRect {
  int id;
  int x;
  int y;
  int width;
  int height;
};

// In the order in which Layout places the controls.
inline constexpr std::array<ControlRect, 9> ControlLayout = {{
    {control::FolderLabel, 28, 272, 506, 24},
    {control::ChangeFolderButton, 558, 260, 144, 42},
    {control::StatusLine, 28, 326, 674, 25},
    {control::DetailLine, 28, 356, 674, 24},
    {control::ProgressBar, 28, 394, 674, 8},
    {control::SinglePlayerBox, 28, 426, 300, 25},
    {control::VersionLabel, 28, 476, 375, 24},
    {control::MainButton, 416, 458, 104, 44},
    {control::PlayButton, 535, 458, 167, 44},
}};

// Header decoration.
inline constexpr ControlRect AccentBar = {0, 30, 53, 37, 3};
inline constexpr int TitleX = 25;
inline constexpr int TitleY = 68;
inline constexpr int SubtitleX = 29;
inline constexpr int SubtitleY = 132;

// Character and em heights in pixels at 96 DPI.
inline constexpr int ControlFontHeight = 15;
inline constexpr int TitleFontSize = 46;
inline constexpr int SubtitleFontSize = 16;

// value * dpi / 96 rounded half away from zero, as the platform's MulDiv does.
constexpr int ScaleForDpi(int value, int dpi) {
  const int64_t product = static_cast<int64_t>(value) * dpi;
  const int64_t half = BaseDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / BaseDpi : -((-product + half) / BaseDpi));
}

// The rows of an artwork picture shown in the header band: the picture is scaled to the full
// width and cropped vertically, a quarter of the cut-off height from the top.
struct ArtworkBand {
  int top;
  int height;
};
ArtworkBand ArtworkSourceBand(int imageWidth, int imageHeight, int clientWidth, int headerHeight);

}  // namespace vexa
