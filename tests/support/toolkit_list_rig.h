#ifndef TOOLKIT_LIST_RIG_H
#define TOOLKIT_LIST_RIG_H

// The toolkit's own list in in-process tests (toolkit_rig.h): a list in a
// shell of its own, black on white, with its callbacks recorded; glyph
// columns and file-type pictures made of solid rectangles, so that where a
// glyph lands can be read back pixel by pixel; the drawing area's pixels
// as the X server has them; and the rows' places from the probe, so that
// a test clicks a row for real.
//
// Header only: the tests that use it link qn_m.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn_errors.h"
#include "qn_list.h"
#include "toolkit_rig.h"

namespace qntest {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  Point center() const { return Point{x + w / 2, y + h / 2}; }
};

// The "rows" field of a probed list: row number to root bounds.
inline std::map<int, Rect> probed_rows(const ProbeWidget &list)
{
  std::map<int, Rect> out;
  std::string text = list.get("rows");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(at, end - at);
    Rect r;
    int row = 0;
    if (sscanf(item.c_str(), "%d:%d,%d,%d,%d", &row, &r.x, &r.y, &r.w, &r.h) == 5)
      out[row] = r;
    at = end + 1;
  }
  return out;
}

// One call of a list callback.
struct ListCall {
  Widget list;
  int row;
};

// A solid depth-1 picture.
inline Pixmap solid_bitmap(Display *d, int w, int h)
{
  Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(w), static_cast<unsigned>(h), 1);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, 1);
  XFillRectangle(d, p, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFreeGC(d, gc);
  return p;
}

struct GlyphSize {
  int w = 0, h = 0; // 0 by 0: no picture
};

// The pixels of a window, read once.
class Pixels {
 public:
  Pixels(Display *d, Window w, int width, int height)
      : img_(XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap)),
        width_(width), height_(height), black_(BlackPixel(d, DefaultScreen(d)))
  {
  }
  ~Pixels()
  {
    if (img_ != nullptr)
      XDestroyImage(img_);
  }
  Pixels(const Pixels &) = delete;
  Pixels &operator=(const Pixels &) = delete;

  bool ok() const { return img_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the pixel is the foreground (black) rather than the background.
  bool ink(int x, int y) const
  {
    if (img_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_)
      return false;
    return XGetPixel(img_, x, y) == black_;
  }
  // The first inked x on line y from x0 on, or -1.
  int first_ink(int y, int x0 = 0) const
  {
    for (int x = x0; x < width_; x++)
      if (ink(x, y))
        return x;
    return -1;
  }
  // The inked x ranges [from, to) of line y.
  std::vector<std::pair<int, int>> runs(int y) const
  {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < width_; x++) {
      if (!ink(x, y))
        continue;
      int from = x;
      while (x < width_ && ink(x, y))
        x++;
      out.emplace_back(from, x);
    }
    return out;
  }
  long inked(int x0, int y0, int x1, int y1) const
  {
    long n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        n += ink(x, y) ? 1 : 0;
    return n;
  }
  bool blank() const { return inked(0, 0, width_, height_) == 0; }

 private:
  XImage *img_;
  int width_, height_;
  unsigned long black_;
};

// A toolkit list in a shell of its own, black on white.
class ListWindow {
 public:
  ListWindow(ToolkitApp &app, const char *shell_name, int extend, int width = 300, int height = 240,
             bool double_clicks = true)
      : app_(app)
  {
    shell_ = app.shell(shell_name);
    Arg args[2];
    XtSetArg(args[0], XmNwidth, width);
    XtSetArg(args[1], XmNheight, height);
    list_ = QnCreateScrolledList(shell_, "list", nullptr, args, 2, extend, selected_cb,
                                 double_clicks ? double_cb : nullptr, this);
    Screen *s = DefaultScreenOfDisplay(app.d());
    XtVaSetValues(list_->list_da, XmNforeground, BlackPixelOfScreen(s), XmNbackground, WhitePixelOfScreen(s),
                  nullptr);
    XtAddEventHandler(list_->list_da, ButtonPressMask, False, press_seen, this);
  }
  ListWindow(const ListWindow &) = delete;
  ListWindow &operator=(const ListWindow &) = delete;

  // Where the window goes on the screen (before it shows): without a window
  // manager windows stay where they are put, and must not cover another.
  void place(int x, int y) { XtVaSetValues(shell_, XmNx, x, XmNy, y, nullptr); }

  // Shows the window and waits for the list's first drawing.
  bool show()
  {
    return app_.show(shell_) && app_.pump([&] { return list_->pix != 0; });
  }

  Widget shell() const { return shell_; }
  Widget da() const { return list_->list_da; }
  qn_list_widget *rec() const { return list_; }

  void fill(int rows, const std::string &prefix = "row ")
  {
    for (int i = 1; i <= rows; i++)
      qn_list_insert(da(), 0, i * 10, (prefix + std::to_string(i)).c_str());
  }

  std::vector<std::string> texts() const
  {
    std::vector<std::string> out;
    for (list_info_t *r = list_->info; r != nullptr; r = r->next)
      out.push_back(r->str);
    return out;
  }
  std::vector<int> data() const
  {
    std::vector<int> out;
    for (list_info_t *r = list_->info; r != nullptr; r = r->next)
      out.push_back(r->index);
    return out;
  }
  std::vector<int> selected() const
  {
    std::vector<int> out;
    int pos = 1;
    for (list_info_t *r = list_->info; r != nullptr; r = r->next, pos++)
      if (r->selected)
        out.push_back(pos);
    return out;
  }

  // Glyph columns of solid pictures, one list of choice sizes per column;
  // the list's largest glyph grows to fit them.
  void install_glyph_columns(const std::vector<std::vector<GlyphSize>> &columns)
  {
    list_->num_glyphs = static_cast<int>(columns.size());
    list_->glyph = static_cast<glyph_info_t *>(qn_calloc(list_->num_glyphs, sizeof(glyph_info_t)));
    for (size_t c = 0; c < columns.size(); c++) {
      glyph_info_t &g = list_->glyph[c];
      g.attr_index = static_cast<int>(c);
      g.num = static_cast<int>(columns[c].size());
      g.bitmap = static_cast<bitmap_info_t *>(qn_calloc(g.num, sizeof(bitmap_info_t)));
      for (size_t i = 0; i < columns[c].size(); i++)
        set_picture(&g.bitmap[i], columns[c][i]);
    }
  }
  void set_picture(bitmap_info_t *b, GlyphSize size)
  {
    b->width = size.w;
    b->height = size.h;
    b->pixmap = size.w > 0 ? solid_bitmap(app_.d(), size.w, size.h) : 0;
    list_->max_glyph_width = std::max(list_->max_glyph_width, size.w);
    list_->max_glyph_height = std::max(list_->max_glyph_height, size.h);
  }

  void refresh()
  {
    refresh_list(da());
    app_.drain();
  }
  // The drawing area's pixels now.
  std::unique_ptr<Pixels> pixels()
  {
    refresh();
    XSync(app_.d(), False);
    Dimension w = 0, h = 0;
    XtVaGetValues(da(), XmNwidth, &w, XmNheight, &h, nullptr);
    return std::make_unique<Pixels>(app_.d(), XtWindow(da()), w, h);
  }

  // The list's line in a probe dump.
  ProbeWidget probed()
  {
    ProbeDump d = app_.dump();
    const ProbeWidget *w = d.at({XtName(shell_), "list", "XmList"});
    EXPECT_NE(w, nullptr) << d.text();
    return w != nullptr ? *w : ProbeWidget{};
  }
  Point row_center(int row)
  {
    std::map<int, Rect> rows = probed_rows(probed());
    EXPECT_EQ(rows.count(row), 1u) << "row " << row << " is not shown";
    return rows.count(row) ? rows[row].center() : Point{};
  }

  // Runs the loop until the list has seen presses more than it had.
  bool wait_presses(int count) { return app_.pump([&] { return presses_ >= count; }); }
  int presses() const { return presses_; }

  std::vector<ListCall> selects, doubles;

 private:
  static void selected_cb(Widget w, int row, XtPointer self)
  {
    static_cast<ListWindow *>(self)->selects.push_back({w, row});
  }
  static void double_cb(Widget w, int row, XtPointer self)
  {
    static_cast<ListWindow *>(self)->doubles.push_back({w, row});
  }
  static void press_seen(Widget, XtPointer self, XEvent *, Boolean *) { static_cast<ListWindow *>(self)->presses_++; }

  ToolkitApp &app_;
  Widget shell_ = nullptr;
  qn_list_widget *list_ = nullptr;
  int presses_ = 0;
};

// The file-type set for one test: `count` entries, pictures by index (the
// first eight are the default glyphs); emptied again at the end.
class FiletypePictures {
 public:
  FiletypePictures(Display *d, int count, const std::map<int, GlyphSize> &pictures) : d_(d)
  {
    Filetype.num_glyphs = count;
    Filetype.bitmap = static_cast<bitmap_info_t *>(qn_calloc(count, sizeof(bitmap_info_t)));
    for (const auto &[index, size] : pictures) {
      Filetype.bitmap[index].width = size.w;
      Filetype.bitmap[index].height = size.h;
      Filetype.bitmap[index].pixmap = solid_bitmap(d, size.w, size.h);
    }
    Num_dflt_glyphs = 8;
  }
  ~FiletypePictures()
  {
    for (int i = 0; i < Filetype.num_glyphs; i++)
      if (Filetype.bitmap[i].pixmap != 0)
        XFreePixmap(d_, Filetype.bitmap[i].pixmap);
    free(Filetype.bitmap);
    Filetype.bitmap = nullptr;
    Filetype.num_glyphs = 0;
    Num_dflt_glyphs = 0;
  }
  FiletypePictures(const FiletypePictures &) = delete;
  FiletypePictures &operator=(const FiletypePictures &) = delete;

 private:
  Display *d_;
};

} // namespace qntest

#endif
