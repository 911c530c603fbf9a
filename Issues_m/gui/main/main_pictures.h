#ifndef MAIN_PICTURES_H
#define MAIN_PICTURES_H

// The main window's pictures: its icon and the drag target's two images
// (loaded, and the empty frame), drawn by the program; and the tool bar's
// images, read from the installation's glyph files ($QUARN_HOME/glyphs).

#include <X11/Intrinsic.h>

enum {
  MAIN_ICON_SIZE = 64,
  DRAG_PICTURE_SIZE = 32,
};

// The ink functions of the drawn pictures (drawn_pictures.h).
bool main_icon_ink(int x, int y, int size);
bool drag_loaded_ink(int x, int y, int size);
bool drag_empty_ink(int x, int y, int size);

// The glyph file read in the client mode as a pixmap at the widget's
// depth, with its height in *height; None when it cannot be read or is no
// image.
Pixmap glyph_pixmap(Widget w, const char *file, unsigned int *height);

#endif
