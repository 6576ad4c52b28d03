/*
 * Turns resource bytes into a GDI+ image that reads from a memory stream. Load returns an object
 * owning both and fills in the image last, so image() is null after any failure.
 */
#include "ui/artwork.h"

#include <shlwapi.h>
#include <gdiplus.h>

#include "resources/resource_ids.h"

namespace vexa {

Artwork::Artwork() = default;
Artwork::~Artwork() { reset(); }
Artwork::Artwork(Artwork&&) noexcept = default;

Artwork& Artwork::operator=(Artwork&& other) noexcept {
  if (this != &other) {
    // The old picture goes before its stream here; moving the members straight over would release
    // the old stream while the old picture still used it.
    reset();
    stream_ = std::move(other.stream_);
    image_ = std::move(other.image_);
  }
  return *this;
}

void Artwork::ImageDeleter::operator()(Gdiplus::Image* image) const { delete image; }

Artwork Artwork::Load(HMODULE module) {
  Artwork artwork;
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VEXA_ARTWORK_RESOURCE), RT_RCDATA);
  if (resource == nullptr) return artwork;
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, resource);
  if (bytes == nullptr || size == 0) return artwork;

  IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
  if (stream == nullptr) return artwork;
  *artwork.stream_.put() = stream;

  // The constructor reports a bad picture only through GetLastStatus.
  std::unique_ptr<Gdiplus::Image, ImageDeleter> image(new Gdiplus::Image(stream));
  if (image && image->GetLastStatus() == Gdiplus::Ok) artwork.image_ = std::move(image);
  return artwork;
}

void Artwork::reset() {
  image_.reset();
  stream_.reset();
}

}  // namespace vexa
