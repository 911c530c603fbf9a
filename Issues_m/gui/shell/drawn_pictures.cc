// One-bit pictures drawn by an ink function.
#include "drawn_pictures.h"

#include <Xm/Xm.h>

// Packs an ink function's answers into bitmap rows, which ink_picture turns into a pixmap in the
// widget's own two colours.
std::string picture_bits(int size, picture_ink_fn ink)
{
  // Rounded up to whole bytes: 16 pixels take 2, 17 take 3.
  const int row = (size + 7) / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      if (ink(x, y, size))
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
  return bits;
}

Pixmap ink_picture(Widget w, int size, picture_ink_fn ink)
{
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  std::string bits = picture_bits(size, ink);
  // The caller owns the pixmap and releases it with XFreePixmap.
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(),
                                     static_cast<unsigned>(size), static_cast<unsigned>(size), fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}
