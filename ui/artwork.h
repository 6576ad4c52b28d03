// The header artwork: a PNG in the executable's resources, decoded with GDI+.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>

#include "ui/com_ptr.h"
#include "ui/layer.h"

namespace Gdiplus {
class Image;
}

namespace vexa {

class Artwork {
 public:
  Artwork();
  ~Artwork();
  Artwork(const Artwork&) = delete;
  Artwork& operator=(const Artwork&) = delete;
  Artwork(Artwork&&) noexcept;
  Artwork& operator=(Artwork&&) noexcept;

  // Decodes the artwork resource of module (null: the executable). GDI+ must be running.
  // Every failure gives an empty object.
  static Artwork Load(HMODULE module);

  // The decoded picture, or null.
  Gdiplus::Image* image() const { return image_.get(); }

  // Deletes the picture, then the stream under it.
  void reset();

 private:
  struct ImageDeleter {
    void operator()(Gdiplus::Image* image) const;
  };

  ComPtr<IStream> stream_;  // stays alive as long as the picture
  std::unique_ptr<Gdiplus::Image, ImageDeleter> image_;
};

}  // namespace vexa
