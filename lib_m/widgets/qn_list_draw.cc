// Drawing the toolkit list: the off-screen pixmap and its graphics contexts,
// one row's glyphs and text, the refresh of the visible rows, exposure,
// resizing and scrolling.
#include <Xm/Xm.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_list_p.h"
#include "row_glyphs.h"
#include "win_toolbox.h"

namespace {

// Text metrics when the list font cannot be loaded.
constexpr int Fallback_char_height = 16;
constexpr int Fallback_char_width = 9;

struct Colours {
  Pixel fg = 0;
  Pixel bg = 0;
  bool operator==(const Colours &) const = default;
};

Colours colours_of(Widget da)
{
  Colours c;
  XtVaGetValues(da, XmNforeground, &c.fg, XmNbackground, &c.bg, nullptr);
  return c;
}

// A one-bit picture as a row draws it: where its top left corner lands.
struct picture_t {
  Pixmap bitmap = 0;
  int w = 0, h = 0, x = 0, y = 0;
  bool operator==(const picture_t &) const = default;
};

// Everything one row draws: its pictures, then its text (where the text
// starts and its baseline), reversed when the row is selected.
struct row_look_t {
  std::vector<picture_t> pictures;
  bool has_text = false;
  std::string text;
  int x = 0, y = 0;
  bool selected = false;
  bool operator==(const row_look_t &) const = default;
};

bool has_bitmap(int index)
{
  return Filetype.bitmap != nullptr && index >= 0 && index < Filetype.num_glyphs &&
         Filetype.bitmap[index].pixmap != 0;
}

// A glyph right-aligned in a column of the list's glyph width starting at
// x, its bottom on the row's line y.
void add_glyph(const qn_list_widget *list, row_look_t *look, Pixmap bitmap, int w, int h, int x, int y)
{
  look->pictures.push_back(picture_t{bitmap, w, h, x + list->max_glyph_width - w, y - h});
}

// What the row draws with its line at y.
void look_of(qn_list_widget *list, const list_info_t *row, int y, row_look_t *look)
{
  look->pictures.clear();
  int x = 4 - list->sb_h_pos;

  if (row->glyph != nullptr) {
    for (int col = 0; col < list->num_glyphs; col++) {
      const int choice = col < row->glyph_entries ? row->glyph[col] : -1;
      if (choice >= 0) {
        Pixmap bitmap = 0;
        int w = 0, h = 0;
        get_glyph(list, col, choice, &bitmap, &w, &h);
        if (bitmap != 0)
          add_glyph(list, look, bitmap, w, h, x, y);
      }
      x += list->max_glyph_width;
    }
  }

  const int mark = row->fileAttachGlyphIndex;
  if ((mark == QN_GLYPH_NO_ATTACHMENT || mark == QN_GLYPH_ATTACHMENT) && has_bitmap(mark)) {
    const bitmap_info_t &b = Filetype.bitmap[mark];
    add_glyph(list, look, b.pixmap, b.width, b.height, x, y);
    x += list->max_glyph_width;
  }

  if (row->filetype != QN_NO_FILETYPE && Filetype.num_glyphs > 0 && Filetype.bitmap != nullptr) {
    const int type = has_bitmap(row->filetype) ? row->filetype : 0;
    if (has_bitmap(type)) {
      x += row->level * list->max_glyph_width;
      const bitmap_info_t &b = Filetype.bitmap[type];
      add_glyph(list, look, b.pixmap, b.width, b.height, x, y);
      x += list->max_glyph_width + 2;
    }
  }

  const int d = static_cast<int>((list->row_h - list->char_height) / 2.0 + 0.5);
  look->selected = row->selected != 0;
  look->has_text = row->str != nullptr;
  if (look->has_text)
    look->text.assign(row->str);
  else
    look->text.clear();
  look->x = x;
  look->y = y - d;
}

void draw_look(qn_list_widget *list, const Colours &c, const row_look_t &look)
{
  for (const picture_t &p : look.pictures) {
    XSetForeground(list->display, list->pix_gc, c.fg);
    XSetBackground(list->display, list->pix_gc, c.bg);
    XCopyPlane(list->display, p.bitmap, list->pix, list->pix_gc, 0, 0, static_cast<unsigned>(p.w),
               static_cast<unsigned>(p.h), p.x, p.y, 1);
  }
  XSetForeground(list->display, list->pix_gc, look.selected ? c.bg : c.fg);
  XSetBackground(list->display, list->pix_gc, look.selected ? c.fg : c.bg);
  if (look.has_text)
    XDrawImageString(list->display, list->pix, list->pix_gc, look.x, look.y, look.text.data(),
                     static_cast<int>(look.text.size()));
}

} // namespace

// What the last redraw of the visible rows drew: the pixmap it drew into,
// the colours, and each row's look, top down. The looks of the refresh
// under way are made beside them (and swapped in when drawn), so that their
// buffers serve again.
struct qn_list_drawn_ {
  bool known = false;
  Pixmap pix = 0;
  unsigned int pix_w = 0, pix_h = 0;
  Colours colours;
  std::vector<row_look_t> rows;
  size_t count = 0;
  std::vector<row_look_t> next;
};

namespace {

void forget_drawn(qn_list_widget *list)
{
  if (list->drawn != nullptr)
    list->drawn->known = false;
}

} // namespace

void wanted_pixmap_size(qn_list_widget *list, unsigned int *w, unsigned int *h)
{
  Dimension dw = 0, dh = 0;
  XtVaGetValues(list->list_da, XmNwidth, &dw, XmNheight, &dh, nullptr);
  // As large as the drawing area, which no window is beyond the screen.
  Screen *s = XtScreen(list->list_da);
  *w = std::clamp<unsigned int>(dw, 1, static_cast<unsigned int>(WidthOfScreen(s)));
  *h = std::clamp<unsigned int>(dh, 1, static_cast<unsigned int>(HeightOfScreen(s)));
}

void setup_pixmaps(qn_list_widget *list)
{
  wanted_pixmap_size(list, &list->pix_w, &list->pix_h);
  XtVaSetValues(list->hsb, XmNpageIncrement, std::max(1, static_cast<int>(list->pix_w / 2)), nullptr);

  Screen *s = XtScreen(list->list_da);
  Window root = RootWindowOfScreen(s);
  list->pix = XCreatePixmap(list->display, root, list->pix_w, list->pix_h,
                            static_cast<unsigned>(DefaultDepthOfScreen(s)));
  if (list->pix == 0) {
    eprintf("Unable to create Pixmap.\n");
    exit(255);
  }
  // Copies from the pixmap never need exposure events back.
  XGCValues values{};
  values.graphics_exposures = False;
  list->pix_gc = XCreateGC(list->display, list->pix, GCGraphicsExposures, &values);
  if (list->pix_gc == nullptr) {
    eprintf("setup_pixmaps() - Unable to create Pix_gc.\n");
    exit(255);
  }
  list->gc = XCreateGC(list->display, root, 0, nullptr);
  if (list->gc == nullptr) {
    eprintf("setup_pixmaps() - Unable to create Gc\n");
    exit(255);
  }

  read_list_resources(QnMainWin() != nullptr ? QnMainWin() : list->list_da);
  const char *font_name = List_resource.font != nullptr ? List_resource.font : "";
  XFontStruct *font = XLoadQueryFont(list->display, font_name);
  if (font != nullptr) {
    list->char_height = font->ascent + font->descent;
    list->char_width = font->max_bounds.width;
    XSetFont(list->display, list->pix_gc, font->fid);
    // The graphics context keeps the font alive.
    XFreeFont(list->display, font);
  } else {
    eprintf("Unable to get list font '%s'.\n", font_name);
    list->char_height = Fallback_char_height;
    list->char_width = Fallback_char_width;
  }
  Colours c = colours_of(list->list_da);
  XSetForeground(list->display, list->gc, c.fg);
  XSetBackground(list->display, list->gc, c.bg);
}

void free_pixmaps(qn_list_widget *list)
{
  delete list->drawn;
  list->drawn = nullptr;
  if (list->pix != 0)
    XFreePixmap(list->display, list->pix);
  if (list->pix_gc != nullptr)
    XFreeGC(list->display, list->pix_gc);
  if (list->gc != nullptr)
    XFreeGC(list->display, list->gc);
  list->pix = 0;
  list->pix_gc = nullptr;
  list->gc = nullptr;
}

void qn_list_draw_string(qn_list_widget *list, list_info_t *row)
{
  row_look_t look;
  look_of(list, row, row->y, &look);
  draw_look(list, colours_of(list->list_da), look);
  // The pixmap is no longer what the last redraw left.
  forget_drawn(list);
}

void copy_pixmap_to_window(qn_list_widget *list)
{
  if (!XtIsRealized(list->list_da) || XtWindow(list->list_da) == 0) {
    dprintf("Hmmm, no window yet for specified list.\n");
    return;
  }
  if (list->pix == 0)
    return;
  XCopyArea(list->display, list->pix, XtWindow(list->list_da), list->pix_gc, 0, 0, list->pix_w, list->pix_h, 0,
            0);
}

namespace {

// Draws the visible rows into the pixmap and copies it to the window; when
// may_keep is set and the rows, the pixmap and the colours are those the
// last redraw drew, the window already shows them and nothing is sent.
void refresh_rows(qn_list_widget *list, bool may_keep)
{
  Widget da = list->list_da;
  if (!XtIsRealized(da)) {
    // Nothing to draw on yet; the first exposure draws.
    copy_pixmap_to_window(list);
    return;
  }
  if (list->pix == 0)
    setup_pixmaps(list);
  list->row_h = std::max(list->max_glyph_height, list->char_height) + 1;

  Dimension height = 0;
  XtVaGetValues(da, XmNheight, &height, nullptr);
  const int visible = height / list->row_h;
  const int slider = std::max(1, std::min(list->rows, visible));
  const int page = std::max(1, visible - 1);
  const int maximum = std::max(1, list->rows);
  int value = Refresh_vsb_pos;
  if (value == 0)
    XtVaGetValues(list->vsb, XmNvalue, &value, nullptr);
  list->sb_v_pos = std::max(0, std::min(value, maximum - slider));
  XtVaSetValues(list->vsb, XmNminimum, 0, XmNmaximum, maximum, XmNsliderSize, slider, XmNvalue, list->sb_v_pos,
                XmNpageIncrement, page, nullptr);

  const Colours c = colours_of(da);
  if (list->drawn == nullptr)
    list->drawn = new qn_list_drawn_;
  qn_list_drawn_ &drawn = *list->drawn;
  size_t count = 0;
  const int first = list->sb_v_pos + 1;
  if (list->rows > 0 && first <= list->rows) {
    int y = list->row_h;
    list_info_t *r = get_info_row(list, first);
    // One row more than fits, for a last row shown in part.
    for (int pos = first; r != nullptr && pos <= first + slider && pos <= list->rows && r->str != nullptr;
         pos++, r = r->next) {
      r->y = y;
      if (drawn.next.size() <= count)
        drawn.next.emplace_back();
      look_of(list, r, y, &drawn.next[count++]);
      y += list->row_h;
    }
  }
  if (may_keep && drawn.known && drawn.pix == list->pix && drawn.pix_w == list->pix_w &&
      drawn.pix_h == list->pix_h && drawn.colours == c && drawn.count == count &&
      std::equal(drawn.next.begin(), drawn.next.begin() + static_cast<std::ptrdiff_t>(count), drawn.rows.begin()))
    return;

  XSetForeground(list->display, list->pix_gc, c.bg);
  XFillRectangle(list->display, list->pix, list->pix_gc, 0, 0, list->pix_w, list->pix_h);
  for (size_t i = 0; i < count; i++)
    draw_look(list, c, drawn.next[i]);
  copy_pixmap_to_window(list);
  drawn.rows.swap(drawn.next);
  drawn.count = count;
  drawn.known = XtWindow(da) != 0;
  drawn.pix = list->pix;
  drawn.pix_w = list->pix_w;
  drawn.pix_h = list->pix_h;
  drawn.colours = c;
}

} // namespace

void refresh_record(qn_list_widget *list)
{
  refresh_rows(list, false);
}

void refresh_list(Widget w)
{
  if (w == nullptr || !XtIsWidget(w) || !XmIsDrawingArea(w)) {
    eprintf("refresh_list() - Non drawing area specified.\n");
    return;
  }
  qn_list_widget *list = list_record_or_report(w, "refresh_list()");
  if (list == nullptr)
    return;
  // The list is filled: rows a clear left and no insert took go.
  free_spare_rows(list);
  refresh_rows(list, true);
}

void list_expose(Widget w, XtPointer, XtPointer call_data)
{
  qn_list_widget *list = list_record_or_report(w, "list_expose()");
  if (list == nullptr)
    return;
  auto *cbs = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  unsigned int want_w = 0, want_h = 0;
  wanted_pixmap_size(list, &want_w, &want_h);
  const bool same_size = want_w == list->pix_w && want_h == list->pix_h;
  if (cbs != nullptr && cbs->reason == XmCR_RESIZE) {
    if (same_size || list->pix == 0)
      return;
    free_pixmaps(list);
    refresh_record(list);
    return;
  }
  // The last of a series of exposures redraws.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose && cbs->event->xexpose.count != 0)
    return;
  if (!same_size)
    free_pixmaps(list);
  refresh_record(list);
}

void list_scrolled(Widget bar, XtPointer client_data, XtPointer call_data)
{
  qn_list_widget *list = qn_list_record_of_bar(bar);
  if (list == nullptr) {
    eprintf("list_scrolled() - NULL qn_list\n");
    return;
  }
  auto *cbs = static_cast<XmScrollBarCallbackStruct *>(call_data);
  const bool vertical = reinterpret_cast<intptr_t>(client_data) == 1;
  int &offset = vertical ? list->sb_v_pos : list->sb_h_pos;
  if (cbs == nullptr || cbs->value == offset)
    return;
  offset = cbs->value;
  for (list_info_t *r = list->info; r != nullptr; r = r->next)
    r->y = 0;
  refresh_record(list);
}
