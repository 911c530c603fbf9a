#ifndef XBM_READER_H
#define XBM_READER_H

// Our own reader of X bitmap (XBM) files, through the file layer in the
// process's client mode: in remote mode the file is fetched from the
// central server's host (which serves only the universe and the
// installation directory).

#include <X11/Xlib.h>

// Results, as Xlib's own bitmap reader gives them.
enum {
  QN_BITMAP_SUCCESS = 0,
  QN_BITMAP_OPEN_FAILED = 1,  // the file cannot be opened or fetched
  QN_BITMAP_FILE_INVALID = 2, // no size, a size below 1 or above 4,096, or too few values
  QN_BITMAP_NO_MEMORY = 3,    // the file's size unknown, or no pixmap
};
// The largest width and height accepted.
enum { QN_BITMAP_MAX_SIDE = 4096 };

// Reads the file into a depth-1 pixmap made on the drawable (the root
// window when 0). The outputs start as pixmap 0, size 0 by 0 and hot spots
// -1; the width is read in decimal, the height and the hot spots also in
// hexadecimal or octal by prefix.
int QN_XReadBitmapFile(Display *display, Drawable d, const char *filename, unsigned int *width,
                       unsigned int *height, Pixmap *bitmap, int *x_hot, int *y_hot);

#endif
