// The pictures of the start-up and progress windows, drawn in code.
#include "window_pictures.h"

#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A one-bit canvas in the bitmap layout.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), stride_((width + 7) / 8), bits_(stride_ * height, 0) {}
  void set(int x, int y)
  {
    if (x < 0 || y < 0 || x >= width_ || static_cast<size_t>(y * stride_) >= bits_.size())
      return;
    bits_[static_cast<size_t>(y * stride_ + x / 8)] |= static_cast<unsigned char>(1u << (x % 8));
  }
  void fill(int x0, int y0, int x1, int y1)
  {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        set(x, y);
  }
  const unsigned char *data() const { return bits_.data(); }

 private:
  int width_;
  int stride_;
  std::vector<unsigned char> bits_;
};

// Five-by-seven letters, one row a string, for the name on the logo.
struct Letter {
  char c;
  const char *rows[7];
};
const Letter Letters[] = {
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
};

Canvas make_top_logo()
{
  Canvas c(QN_LOGO_WIDTH, QN_LOGO_HEIGHT);
  const int scale = 4, advance = 6 * scale;
  const int left = (QN_LOGO_WIDTH - (5 * advance - scale)) / 2, top = (QN_LOGO_HEIGHT - 7 * scale) / 2;
  int at = left;
  for (const Letter &l : Letters) {
    for (int row = 0; row < 7; row++)
      for (int col = 0; col < 5; col++)
        if (l.rows[row][col] == '#')
          c.fill(at + col * scale, top + row * scale, at + (col + 1) * scale, top + (row + 1) * scale);
    at += advance;
  }
  return c;
}

Canvas make_bottom_logo()
{
  Canvas c(QN_LOGO_WIDTH, QN_LOGO_HEIGHT);
  c.fill(0, 17, QN_LOGO_WIDTH, 19);
  // A row of diamonds across the band.
  for (int centre = 8; centre < QN_LOGO_WIDTH; centre += 16)
    for (int d = 0; d <= 6; d++) {
      const int half = 6 - d;
      c.fill(centre - half, 18 - d, centre + half + 1, 18 - d + 1);
      c.fill(centre - half, 18 + d, centre + half + 1, 18 + d + 1);
    }
  return c;
}

// An hourglass in a frame; the walker adds the legs that carry it.
Canvas make_icon(bool legs)
{
  Canvas c(QN_ICON_SIZE, QN_ICON_SIZE);
  c.fill(6, 2, 26, 4);
  c.fill(6, legs ? 24 : 28, 26, legs ? 26 : 30);
  const int bottom = legs ? 24 : 28, middle = (4 + bottom) / 2;
  for (int y = 4; y < bottom; y++) {
    const int half = y < middle ? (middle - y) * 9 / (middle - 4) : (y - middle) * 9 / (bottom - middle);
    c.set(16 - half - 1, y);
    c.set(16 + half, y);
    // Sand in the lower bulb.
    if (y > middle + 2)
      c.fill(16 - half, y, 16 + half, y + 1);
  }
  if (legs) {
    for (int i = 0; i < 6; i++) {
      c.fill(12 - i, 26 + i, 14 - i, 27 + i);
      c.fill(18 + i, 26 + i, 20 + i, 27 + i);
    }
  }
  return c;
}

} // namespace

const unsigned char *startup_top_logo_bits()
{
  // Made once; it lives as long as the program.
  static const Canvas picture = make_top_logo();
  return picture.data();
}

const unsigned char *startup_bottom_logo_bits()
{
  // Made once; it lives as long as the program.
  static const Canvas picture = make_bottom_logo();
  return picture.data();
}

const unsigned char *progress_walker_bits()
{
  // Made once; it lives as long as the program.
  static const Canvas picture = make_icon(true);
  return picture.data();
}

const unsigned char *progress_plain_bits()
{
  // Made once; it lives as long as the program.
  static const Canvas picture = make_icon(false);
  return picture.data();
}

Pixmap picture_pixmap(Widget w, const unsigned char *bits, int width, int height)
{
  if (w == nullptr || bits == nullptr)
    return None;
  Pixel fg = 0, bg = 0;
  Cardinal depth = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, XmNdepth, &depth, nullptr);
  Display *d = XtDisplayOfObject(w);
  Screen *s = XtScreenOfObject(w);
  Pixmap p = XCreatePixmapFromBitmapData(d, RootWindowOfScreen(s), reinterpret_cast<char *>(const_cast<unsigned char *>(bits)),
                                         static_cast<unsigned>(width), static_cast<unsigned>(height), fg, bg,
                                         static_cast<unsigned>(depth > 0 ? depth : DefaultDepthOfScreen(s)));
  return p;
}
