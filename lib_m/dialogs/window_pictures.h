#ifndef WINDOW_PICTURES_H
#define WINDOW_PICTURES_H

// The one-bit pictures of the start-up and progress windows, as bitmap data
// (rows of bytes, the lowest bit leftmost) made when first asked for.

#include <X11/Intrinsic.h>

enum {
  QN_LOGO_WIDTH = 128,
  QN_LOGO_HEIGHT = 40,
  QN_ICON_SIZE = 32,
};

// The start-up window's logos: the top one (the suite's name) and the
// bottom one (a band).
const unsigned char *startup_top_logo_bits();
const unsigned char *startup_bottom_logo_bits();
// The progress window's icons: the walker, and the plain hourglass shown
// when the walker is switched off.
const unsigned char *progress_walker_bits();
const unsigned char *progress_plain_bits();

// A pixmap of the widget's depth from bitmap data, drawn in the widget's
// foreground and background; None when it cannot be made.
Pixmap picture_pixmap(Widget w, const unsigned char *bits, int width, int height);

#endif
