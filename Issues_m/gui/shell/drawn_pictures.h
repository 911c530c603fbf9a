#ifndef DRAWN_PICTURES_H
#define DRAWN_PICTURES_H

// The one-bit pictures the Issues program draws for itself (its windows'
// icons, the drag target's images): an ink function says which pixels of
// a size x size square are set.

#include <X11/Intrinsic.h>

#include <string>

typedef bool (*picture_ink_fn)(int x, int y, int size);

// The bitmap data: one bit a pixel, the lowest bit leftmost, rows padded to
// bytes.
std::string picture_bits(int size, picture_ink_fn ink);
// A pixmap of the widget's depth, drawn in its foreground and background.
Pixmap ink_picture(Widget w, int size, picture_ink_fn ink);

#endif
