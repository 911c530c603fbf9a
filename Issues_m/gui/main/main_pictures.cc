// The main window's pictures.
#include "main_pictures.h"

#include <X11/xpm.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_futil.h"

// The drag target's two pictures: a stack of sheets, and its empty frame.
bool drag_empty_ink(int x, int y, int size)
{
  // The frame runs 3 pixels inside the picture: for size 32 its lines lie at 3 and 28, and the
  // range tests stop them at the corners.
  return (x == 3 || x == size - 4 || y == 3 || y == size - 4) && x >= 3 && y >= 3 && x <= size - 4 && y <= size - 4;
}

bool drag_loaded_ink(int x, int y, int size)
{
  if (drag_empty_ink(x, y, size))
    return true;
  // Three sheets inside, offset from each other, with lines of text.
  for (int s = 0; s < 3; s++) {
    // For size 32 the sheets span 7 to 19, 10 to 22 and 13 to 25 both ways. The first sheet that
    // holds the point decides, so an earlier sheet covers a later one.
    const int x0 = 7 + 3 * s, y0 = 7 + 3 * s, x1 = size - 13 + 3 * s, y1 = size - 13 + 3 * s;
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
      if (x == x0 || x == x1 || y == y0 || y == y1)
        return true;
      return s == 2 && (y - y0) % 3 == 0 && x > x0 + 1 && x < x1 - 1;
    }
  }
  return false;
}

// The program's icon: a framed page with a large check mark.
bool main_icon_ink(int x, int y, int size)
{
  if (x < 4 || y < 4 || x >= size - 4 || y >= size - 4)
    return false;
  if (x < 6 || y < 6 || x >= size - 6 || y >= size - 6)
    return true;
  // Each stroke is a diagonal band five rows high. For size 64 the rising one at x = 40 has its
  // centre line at 76 - 40 = 36 and covers y from 33 to 37.
  const int d1 = y - (x + 4), d2 = y - (size + 12 - x);
  return (x < 28 && d1 >= 0 && d1 < 5 && y > 30) || (x >= 24 && d2 >= -3 && d2 < 2 && y < 50);
}

namespace {

std::string glyph_path(const char *file)
{
  const char *home = qn_home_dir();
  // A null pointer must not reach the string constructor, so a missing home directory becomes an
  // empty prefix.
  return std::string(home != nullptr ? home : "") + "/glyphs/" + file;
}

} // namespace

Pixmap glyph_pixmap(Widget w, const char *file, unsigned int *height)
{
  const std::string path = glyph_path(file);
  char *text = nullptr;
  if (qn_file_read(path.c_str(), &text, 0, get_client_mode()) != 0 || text == nullptr || *text == '\0') {
    dprintf("Unable to find %s\n", path.c_str());
    free(text);
    return None;
  }
  XpmAttributes attrs{};
  attrs.valuemask = XpmDepth | XpmColormap | XpmVisual;
  Screen *screen = XtScreen(w);
  Cardinal depth = 0;
  XtVaGetValues(w, XmNdepth, &depth, nullptr);
  // The pixmap needs the depth of the widget that will show it; the screen's default serves when
  // the widget reports 0.
  attrs.depth = depth != 0 ? depth : static_cast<unsigned>(DefaultDepthOfScreen(screen));
  attrs.colormap = DefaultColormapOfScreen(screen);
  attrs.visual = DefaultVisualOfScreen(screen);
  Pixmap pix = None, mask = None;
  const int status = XpmCreatePixmapFromBuffer(XtDisplay(w), RootWindowOfScreen(screen), text, &pix, &mask, &attrs);
  free(text);
  if (status != XpmSuccess)
    dprintf("Xpm load error - %d\n", status);
  // Only the image is handed back, so the mask is released here.
  if (mask != None)
    XFreePixmap(XtDisplay(w), mask);
  // A positive Xpm status is a warning, such as a colour that was replaced, and the pixmap is
  // still usable. On failure *height is left untouched.
  if (status < 0 || pix == None) {
    XpmFreeAttributes(&attrs);
    return None;
  }
  *height = attrs.height;
  XpmFreeAttributes(&attrs);
  return pix;
}

