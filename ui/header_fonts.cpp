#include "ui/header_fonts.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>

#include "ui/gdi_objects.h"

namespace vexa {
namespace {

// Asks GDI+ for its generic sans-serif family by name, so that the family object stays ours.
std::wstring GenericSansSerifName() {
  Gdiplus::GpFontFamily* generic = nullptr;
  if (Gdiplus::DllExports::GdipGetGenericFontFamilySansSerif(&generic) != Gdiplus::Ok || generic == nullptr) {
    return {};
  }
  WCHAR name[LF_FACESIZE] = {};
  Gdiplus::DllExports::GdipGetFamilyName(generic, name, LANG_NEUTRAL);
  Gdiplus::DllExports::GdipDeleteFontFamily(generic);
  return name;
}

// The face GDI's font mapper picks for a family name, for systems whose GDI+ lacks both the
// family and its generic sans-serif family.
std::wstring SubstituteFaceName(const wchar_t* familyName) {
  const MemoryDc dc;
  const GdiFont font(CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, familyName));
  if (dc.get() == nullptr || !font) return {};
  const ScopedSelection select(dc.get(), font.get());
  wchar_t face[LF_FACESIZE] = {};
  if (GetTextFaceW(dc.get(), LF_FACESIZE, face) <= 0) return {};
  return face;
}

HeaderFont FontOfFamily(const wchar_t* familyName, float emSizePixels, int style) {
  Gdiplus::FontFamily family(familyName);
  if (!family.IsAvailable()) return nullptr;
  HeaderFont font(new Gdiplus::Font(&family, emSizePixels, style, Gdiplus::UnitPixel));
  if (!font->IsAvailable()) return nullptr;
  return font;
}

}  // namespace

void GdiplusFontDeleter::operator()(Gdiplus::Font* font) const { delete font; }

HeaderFont MakeHeaderFont(const wchar_t* familyName, float emSizePixels, int style) {
  if (HeaderFont font = FontOfFamily(familyName, emSizePixels, style)) return font;
  for (const std::wstring& fallback : {GenericSansSerifName(), SubstituteFaceName(familyName)}) {
    if (fallback.empty()) continue;
    if (HeaderFont font = FontOfFamily(fallback.c_str(), emSizePixels, style)) return font;
  }
  return nullptr;
}

}  // namespace vexa
