/*
 * Picks the rows of a picture that fill the header band at full width.
 */
#include "ui/layout.h"

#include <algorithm>

namespace vexa {

ArtworkBand ArtworkSourceBand(int imageWidth, int imageHeight, int clientWidth, int headerHeight) {
  // A 1460x800 picture on a 730x242 band shows 484 rows, starting at row 79.
  const int visible = imageWidth * headerHeight / clientWidth;
  const int top = (imageHeight - visible) / 4;
  return {top > 0 ? top : 0, std::min(visible, imageHeight)};
}

}  // namespace vexa
