// GDI+ fonts for the header texts.
#pragma once

#include <memory>

#include "ui/layer.h"

namespace Gdiplus {
class Font;
}

namespace vexa {

struct GdiplusFontDeleter {
  void operator()(Gdiplus::Font* font) const;
};
using HeaderFont = std::unique_ptr<Gdiplus::Font, GdiplusFontDeleter>;

// A font of the named family with an em size in pixels; when the family is not installed, the
// generic sans-serif family takes its place, and without that the face the system substitutes
// for the name. Null only when GDI+ finds none of them.
HeaderFont MakeHeaderFont(const wchar_t* familyName, float emSizePixels, int style);

}  // namespace vexa
