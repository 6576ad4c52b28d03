// The window's colour scheme. No platform calls: Rgb turns into a COLORREF where it is drawn.
#pragma once

#include <cstdint>

#include "ui/layer.h"

namespace vexa {

// Fixed colours for the window, its buttons, the progress bar and the header, one byte per
// channel, with two opacities for the header shade. Some roles share a value but are separate
// constants, so changing one leaves its twins as they are.
struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

namespace colour {

inline constexpr Rgb Window = {0x14, 0x18, 0x1D};
inline constexpr Rgb StatusText = {0xF0, 0xF2, 0xF4};
inline constexpr Rgb OtherText = {0xAD, 0xB7, 0xC1};

inline constexpr Rgb DisabledFill = {0x2B, 0x31, 0x39};
inline constexpr Rgb DisabledText = {0xAD, 0xB7, 0xC1};
// ProgressBar and HeaderAccent repeat this value.
inline constexpr Rgb AccentFill = {0xF5, 0x9B, 0x46};
inline constexpr Rgb AccentPressedFill = {0xFF, 0xB7, 0x68};
inline constexpr Rgb AccentText = {0x14, 0x18, 0x1D};
inline constexpr Rgb ButtonFill = {0x2A, 0x31, 0x39};
inline constexpr Rgb ButtonPressedFill = {0x3F, 0x4A, 0x55};
inline constexpr Rgb ButtonText = {0xF0, 0xF2, 0xF4};

inline constexpr Rgb ProgressBar = {0xF5, 0x9B, 0x46};
inline constexpr Rgb ProgressBackground = {0x2D, 0x34, 0x3D};

inline constexpr Rgb HeaderShade = {0x0F, 0x14, 0x19};
// On a scale where 255 is opaque, 245 is about 96% and 12 about 5%.
inline constexpr uint8_t HeaderShadeLeftAlpha = 245;
inline constexpr uint8_t HeaderShadeRightAlpha = 12;
inline constexpr Rgb HeaderAccent = {0xF5, 0x9B, 0x46};
inline constexpr Rgb Title = {0xF5, 0xF6, 0xF7};
inline constexpr Rgb Subtitle = {0xBE, 0xC8, 0xD2};

}  // namespace colour
}  // namespace vexa
