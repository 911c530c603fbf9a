// What the toolkit list draws, read back from the X server pixel by pixel:
// where glyph columns, the attachment mark and the file-type glyph land,
// reversed selected text, the row height, the empty list, the fallback font,
// a list taller than the old pixmap limit, scrolling with saved positions,
// and refreshes that show every change since the last drawing and leave an
// unchanged window alone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <Xm/Xm.h>
#include <Xm/ScrollBar.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_diag.h"
#include "qn_list.h"
#include "toolkit_list_rig.h"

namespace {

using qntest::GlyphSize;
using qntest::GuiDisplay;
using qntest::ListWindow;
using qntest::Pixels;
using qntest::ToolkitApp;

struct Metrics {
  int ascent = 0;
  int descent = 0;
};

Metrics font_metrics(Display *d, const char *name)
{
  Metrics m;
  if (XFontStruct *f = XLoadQueryFont(d, name)) {
    m.ascent = f->ascent;
    m.descent = f->descent;
    XFreeFont(d, f);
  }
  return m;
}

// Where the shown row i (from 1) of a list lies on its drawing area.
struct RowLines {
  int bottom; // the row's y: glyphs end on the line above it
  int text_mid;
};

RowLines lines_of(const qn_list_widget *list, const Metrics &m, int shown)
{
  const int y = shown * list->row_h;
  const int d = static_cast<int>((list->row_h - list->char_height) / 2.0 + 0.5);
  return RowLines{y, y - d - m.ascent / 2};
}

class ListDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.ok()); }

  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
};

struct LayoutCase {
  const char *name;
  std::vector<int> glyphs; // empty: no glyph array
  int mark;
  int filetype;
  int level;
  std::vector<std::pair<int, int>> pictures; // inked runs left of the text, on the glyphs' last line
  int text_x;
};

TEST_F(ListDrawing, GlyphColumnsTheMarkAndTheFileTypeGlyphTakeTheirPlacesBeforeTheText)
{
  ListWindow w(app_, "layout", 1, 400, 400);
  ASSERT_TRUE(w.show());
  // Column 0 has pictures 6 and 9 pixels wide, column 1 3 and 12: the
  // widest makes every column 12 pixels wide. All are 4 high.
  w.install_glyph_columns({{{6, 4}, {9, 4}}, {{3, 4}, {12, 4}}});
  qntest::FiletypePictures types(app_.d(), 10,
                                 {{0, {5, 4}}, {1, {7, 4}}, {6, {10, 4}}, {7, {11, 4}}, {9, {4, 4}}});
  qn_list_widget *list = w.rec();
  ASSERT_EQ(list->max_glyph_width, 12);
  const Metrics m = font_metrics(app_.d(), qn_list_get_font());
  ASSERT_GT(m.ascent, 0) << "the list font " << qn_list_get_font() << " is not on the server";
  EXPECT_EQ(list->char_height, m.ascent + m.descent);

  const LayoutCase cases[] = {
      {"no glyph array reserves no column", {}, -1, QN_NO_FILETYPE, 0, {}, 4},
      {"a new array shows choice 0 of each column", {0, 0}, -1, QN_NO_FILETYPE, 0, {{10, 16}, {25, 28}}, 28},
      {"a column without a picture is still reserved", {1, -1}, -1, QN_NO_FILETYPE, 0, {{7, 16}}, 28},
      {"a choice beyond the column's pictures", {5, 0}, -1, QN_NO_FILETYPE, 0, {{25, 28}}, 28},
      {"the paper clip", {}, QN_GLYPH_ATTACHMENT, QN_NO_FILETYPE, 0, {{5, 16}}, 16},
      {"the blank mark", {}, QN_GLYPH_NO_ATTACHMENT, QN_NO_FILETYPE, 0, {{6, 16}}, 16},
      {"a file-type glyph and its gap", {}, -1, 1, 0, {{9, 16}}, 18},
      {"indented by two levels", {}, -1, 1, 2, {{33, 40}}, 42},
      {"a file type without a picture shows glyph 0", {}, -1, 8, 0, {{11, 16}}, 18},
      {"a file type beyond the set shows glyph 0", {}, -1, 15, 1, {{23, 28}}, 30},
      {"file type 99: no glyph and no indentation", {}, -1, QN_NO_FILETYPE, 3, {}, 4},
      {"everything in its order", {1, 0}, QN_GLYPH_ATTACHMENT, 9, 1, {{7, 16}, {25, 28}, {29, 40}, {60, 64}}, 66},
  };
  const int n = static_cast<int>(std::size(cases));
  for (int i = 0; i < n; i++) {
    const LayoutCase &c = cases[i];
    set_current_filetype(c.filetype, 0);
    set_level(c.level);
    qn_list_insert(w.da(), 0, i, "XO");
    for (size_t col = 0; col < c.glyphs.size(); col++)
      qn_list_add_glyph(w.da(), i + 1, c.glyphs[col], static_cast<int>(col));
    if (c.mark >= 0)
      qn_list_specify_attach_glyph(w.da(), i + 1, c.mark);
  }
  // Only the rows without a glyph array are the ones made so above: the
  // others have one from their first add.
  EXPECT_EQ(list->info->glyph, nullptr);
  EXPECT_EQ(list->row_h, list->char_height + 1);

  auto check = [&](const char *state) {
    auto px = w.pixels();
    ASSERT_TRUE(px->ok());
    for (int i = 0; i < n; i++) {
      const LayoutCase &c = cases[i];
      SCOPED_TRACE(std::string(state) + ": " + c.name);
      const RowLines l = lines_of(list, m, i + 1);
      std::vector<std::pair<int, int>> pictures;
      for (auto run : px->runs(l.bottom - 1))
        if (run.first < c.text_x)
          pictures.push_back({run.first, std::min(run.second, c.text_x)});
      EXPECT_EQ(pictures, c.pictures);
      if (list->info->selected) {
        // The reversed text cell starts right at the text's place.
        EXPECT_EQ(px->first_ink(l.text_mid, c.pictures.empty() ? 0 : c.pictures.back().second), c.text_x);
      }
    }
  };
  check("plain");
  qn_list_select_all(w.da());
  check("selected");

  // Without a glyph 0 an unknown file type shows nothing and takes no room.
  const Pixmap zero = Filetype.bitmap[0].pixmap;
  Filetype.bitmap[0].pixmap = 0;
  auto px = w.pixels();
  const RowLines l = lines_of(list, m, 10);
  EXPECT_EQ(px->first_ink(l.bottom - 1), 4);
  EXPECT_EQ(px->first_ink(l.text_mid), 4);
  Filetype.bitmap[0].pixmap = zero;

  // An update takes the file type and level set for it, and the next row
  // gets neither.
  set_current_filetype(1, 0);
  set_level(2);
  qn_list_set_str(w.da(), 1, "XO", 0);
  qn_list_insert(w.da(), 0, 99, "XO");
  px = w.pixels();
  const RowLines first = lines_of(list, m, 1);
  EXPECT_EQ(px->runs(first.bottom - 1).front(), (std::pair<int, int>{33, 40}));
  EXPECT_EQ(px->first_ink(first.text_mid), 42);
  EXPECT_EQ(list->tail->filetype, QN_NO_FILETYPE);
  EXPECT_EQ(list->tail->level, 0);
}

TEST_F(ListDrawing, ASelectedRowsTextIsReversedAndItsGlyphsAreNot)
{
  ListWindow w(app_, "reverse", 1);
  ASSERT_TRUE(w.show());
  w.install_glyph_columns({{{8, 8}}});
  qn_list_insert(w.da(), 0, 1, "MMMMMMMM");
  qn_list_insert(w.da(), 0, 2, "MMMMMMMM");
  qn_list_add_glyph(w.da(), 1, 0, 0);
  qn_list_add_glyph(w.da(), 2, 0, 0);
  qn_list_select(w.da(), 2, 1);
  qn_list_widget *list = w.rec();
  const Metrics m = font_metrics(app_.d(), qn_list_get_font());
  auto px = w.pixels();
  const int text_x = 4 + 8, text_w = 8 * list->char_width;
  for (int row = 1; row <= 2; row++) {
    SCOPED_TRACE(row);
    const int y = row * list->row_h;
    const int baseline = y - static_cast<int>((list->row_h - list->char_height) / 2.0 + 0.5);
    const long cell = static_cast<long>(text_w) * (m.ascent + m.descent);
    const long ink = px->inked(text_x, baseline - m.ascent, text_x + text_w, baseline + m.descent);
    if (row == 2)
      EXPECT_GT(ink, cell * 6 / 10);
    else
      EXPECT_LT(ink, cell * 4 / 10);
    // The glyph: solid black on white in both rows.
    EXPECT_EQ(px->inked(4, y - 8, 12, y), 64);
    EXPECT_FALSE(px->ink(4, y - 9));
  }
}

TEST_F(ListDrawing, RowsAreAsHighAsTheirTallestPartPlusOne)
{
  ListWindow w(app_, "height", 1);
  ASSERT_TRUE(w.show());
  w.fill(4);
  w.refresh();
  qn_list_widget *list = w.rec();
  EXPECT_EQ(list->row_h, list->char_height + 1);
  std::map<int, qntest::Rect> rows = qntest::probed_rows(w.probed());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].h, list->row_h);
  EXPECT_EQ(rows[2].y - rows[1].y, list->row_h);

  // A glyph taller than the text sets the height.
  const int tall = list->char_height + 7;
  w.install_glyph_columns({{{5, tall}}});
  for (int row = 1; row <= 4; row++)
    qn_list_add_glyph(w.da(), row, 0, 0);
  auto px = w.pixels();
  EXPECT_EQ(list->row_h, tall + 1);
  for (int row = 1; row <= 4; row++) {
    SCOPED_TRACE(row);
    const int y = row * list->row_h;
    // The picture fills the lines above the row's y and no more.
    EXPECT_TRUE(px->ink(4 + 4, y - 1));
    EXPECT_TRUE(px->ink(4 + 4, y - tall));
    EXPECT_FALSE(px->ink(4 + 4, y));
    EXPECT_FALSE(px->ink(4 + 4, y - tall - 1));
  }
  rows = qntest::probed_rows(w.probed());
  EXPECT_EQ(rows[3].h, tall + 1);
}

TEST_F(ListDrawing, AnEmptyListIsBlankWithItsBarAtMaximumOneAndSliderOne)
{
  ListWindow w(app_, "empty", 1);
  ASSERT_TRUE(w.show());
  auto bar = [&](int *maximum, int *slider, int *value) {
    XtVaGetValues(w.rec()->vsb, XmNmaximum, maximum, XmNsliderSize, slider, XmNvalue, value, nullptr);
  };
  for (const char *state : {"never filled", "cleared"}) {
    SCOPED_TRACE(state);
    auto px = w.pixels();
    ASSERT_TRUE(px->ok());
    EXPECT_TRUE(px->blank());
    int maximum = 0, slider = 0, value = -1;
    bar(&maximum, &slider, &value);
    EXPECT_EQ(maximum, 1);
    EXPECT_EQ(slider, 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(w.probed().get("rows"), "");
    w.fill(30);
    qn_list_select_all(w.da());
    EXPECT_FALSE(w.pixels()->blank());
    qn_list_clear(w.da());
  }
}

TEST_F(ListDrawing, ARefreshBeforeTheWindowExistsDrawsNothingAndSaysSoInTheDebugOutput)
{
  ListWindow w(app_, "early", 1);
  w.fill(3);
  set_debug(1);
  std::string out, err;
  {
    model::Capture o(1), e(2);
    refresh_list(w.da());
    out = o.text();
    err = e.text();
  }
  set_debug(0);
  EXPECT_EQ(out, "Hmmm, no window yet for specified list.\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(w.rec()->pix, 0u);
  // Quiet without debugging, and drawn once it shows.
  {
    model::Capture o(1);
    refresh_list(w.da());
    EXPECT_EQ(o.text(), "");
  }
  ASSERT_TRUE(w.show());
  EXPECT_NE(w.rec()->pix, 0u);
}

TEST(ListFont, AFontThatCannotBeLoadedIsReportedAndRowsAreSeventeenPixelsHigh)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ToolkitApp app(x, {"-xrm", "*listFont: -nosuch-font-medium-r-normal--12-*"});
  ASSERT_TRUE(app.ok());
  ListWindow w(app, "nofont", 1);
  w.install_glyph_columns({{{10, 16}}});
  w.fill(3);
  std::string err;
  {
    model::Capture e(2);
    EXPECT_TRUE(w.show());
    err = e.text();
  }
  EXPECT_EQ(err, "Unable to get list font '-nosuch-font-medium-r-normal--12-*'.\n");
  EXPECT_EQ(w.rec()->char_height, 16);
  EXPECT_EQ(w.rec()->char_width, 9);
  EXPECT_EQ(w.rec()->row_h, 17);
  std::map<int, qntest::Rect> rows = qntest::probed_rows(w.probed());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].y - rows[1].y, 17);
  // The text is still drawn, in the server's default font.
  qn_list_select_all(w.da());
  auto px = w.pixels();
  EXPECT_GT(px->inked(4, 0, 100, 17), 50);
}

// Exposures of the list's drawing area, counted as they are handled.
void count_expose(Widget, XtPointer count, XEvent *e, Boolean *)
{
  if (e->type == Expose && e->xexpose.count == 0)
    ++*static_cast<int *>(count);
}

TEST(ListPixmap, AListTallerThanThousandTwentyFourPixelsDrawsRowsToItsBottomAndKeepsItsPixmap)
{
  GuiDisplay x(GuiDisplay::NoWm, "1600x1200x24");
  ASSERT_TRUE(x.ok()) << x.error();
  ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  ListWindow tall(app, "tall", 1, 1300, 1190);
  ListWindow small(app, "small", 1, 200, 90);
  small.place(1350, 0);
  ASSERT_TRUE(tall.show());
  ASSERT_TRUE(small.show());
  tall.fill(200);
  qn_list_select_all(tall.da());
  qn_list_widget *list = tall.rec();
  Dimension da_w = 0, da_h = 0;
  XtVaGetValues(tall.da(), XmNwidth, &da_w, XmNheight, &da_h, nullptr);
  ASSERT_GE(da_h, 1150);
  ASSERT_GT(da_w, 1024);
  EXPECT_EQ(list->pix_w, da_w);
  EXPECT_EQ(list->pix_h, da_h);

  auto px = tall.pixels();
  ASSERT_TRUE(px->ok());
  // Every row that fits whole shows its reversed text, down to the last.
  const int fit = da_h / list->row_h;
  for (int row : {fit / 2, fit - 1, fit}) {
    SCOPED_TRACE(row);
    const int y = row * list->row_h;
    EXPECT_GT(y, row == fit ? 1024 : 0);
    // Mostly black: the reversed cell with the letters in white.
    EXPECT_GT(px->inked(4, y - list->row_h + 2, 36, y - 1), 32L * (list->row_h - 3) / 2);
  }
  // And the text of a wide row reaches past the old width limit.
  std::string wide(200, 'W');
  qn_list_set_str(tall.da(), 1, wide.c_str(), 1);
  px = tall.pixels();
  EXPECT_GT(px->inked(1090, 2, 1110, list->row_h - 1), 20L * (list->row_h - 3) / 3);

  for (ListWindow *w : {&tall, &small}) {
    SCOPED_TRACE(XtName(w->shell()));
    int exposed = 0;
    XtAddEventHandler(w->da(), ExposureMask, False, count_expose, &exposed);
    const Pixmap before = w->rec()->pix;
    for (int round = 1; round <= 3; round++) {
      XClearArea(app.d(), XtWindow(w->da()), 0, 0, 0, 0, True);
      ASSERT_TRUE(app.pump([&] { return exposed >= round; }));
      EXPECT_EQ(w->rec()->pix, before) << "a new pixmap at exposure " << round;
    }
    XtRemoveEventHandler(w->da(), ExposureMask, False, count_expose, &exposed);
  }

  // A new size gets a pixmap of that size.
  XtVaSetValues(small.shell(), XmNwidth, 260, XmNheight, 150, nullptr);
  ASSERT_TRUE(app.pump([&] {
    Dimension w = 0, h = 0;
    XtVaGetValues(small.da(), XmNwidth, &w, XmNheight, &h, nullptr);
    return small.rec()->pix_w == w && small.rec()->pix_h == h && w > 200;
  }));
}

TEST_F(ListDrawing, ScrollingKeepsTheOffsetWithinTheRowsAndSavedPositionsOutliveAClear)
{
  ListWindow w(app_, "scroll", 1, 300, 240);
  ASSERT_TRUE(w.show());
  w.fill(100);
  w.refresh();
  qn_list_widget *list = w.rec();
  auto bar = [&] {
    int value = 0, maximum = 0, slider = 0, page = 0;
    XtVaGetValues(list->vsb, XmNvalue, &value, XmNmaximum, &maximum, XmNsliderSize, &slider, XmNpageIncrement, &page,
                  nullptr);
    return std::vector<int>{value, maximum, slider, page};
  };
  Dimension da_h = 0;
  XtVaGetValues(w.da(), XmNheight, &da_h, nullptr);
  const int visible = da_h / list->row_h;
  ASSERT_GT(visible, 3);
  EXPECT_EQ(bar(), (std::vector<int>{0, 100, visible, visible - 1}));

  // A press in the bar's trough below the slider pages down.
  qntest::ProbeDump d = app_.dump();
  const qntest::ProbeWidget *vsb = d.at({"scroll", "list", "Vsb"});
  ASSERT_NE(vsb, nullptr);
  x_.click(qntest::Point{static_cast<int>(vsb->num("x") + vsb->num("w") / 2),
                         static_cast<int>(vsb->num("y") + vsb->num("h") - 30)});
  ASSERT_TRUE(app_.pump([&] { return list->sb_v_pos > 0; }));
  EXPECT_EQ(list->sb_v_pos, visible - 1);
  EXPECT_EQ(bar()[0], list->sb_v_pos);
  qntest::ProbeWidget p = w.probed();
  EXPECT_EQ(p.num("offset"), visible - 1);
  std::map<int, qntest::Rect> rows = qntest::probed_rows(p);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.begin()->first, visible);
  // The row drawn first is the first shown.
  x_.click(rows[visible + 1].center());
  ASSERT_TRUE(app_.pump([&] { return !w.selects.empty(); }));
  EXPECT_EQ(w.selected(), std::vector<int>{visible + 1});

  // The bar's far end, then fewer rows: the offset stays within rows - slider.
  XmScrollBarSetValues(list->vsb, 100 - visible, visible, 1, visible - 1, True);
  app_.drain();
  EXPECT_EQ(list->sb_v_pos, 100 - visible);
  qn_list_delete_rows(w.da(), 1, 50);
  w.refresh();
  EXPECT_EQ(list->sb_v_pos, 50 - visible);
  EXPECT_EQ(bar(), (std::vector<int>{50 - visible, 50, visible, visible - 1}));
  qn_list_delete_rows(w.da(), 1, 48);
  w.refresh();
  EXPECT_EQ(list->sb_v_pos, 0);
  EXPECT_EQ(bar(), (std::vector<int>{0, 2, 2, visible - 1}));

  // A saved position survives clears and refills until it is cleared.
  set_refresh_sb_pos(0, 30);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    qn_list_clear(w.da());
    w.fill(100);
    w.refresh();
    EXPECT_EQ(list->sb_v_pos, 30);
    EXPECT_EQ(bar()[0], 30);
    EXPECT_EQ(w.probed().num("offset"), 30);
  }
  // Too far for the rows: lowered to rows - slider.
  set_refresh_sb_pos(0, 99);
  w.refresh();
  EXPECT_EQ(list->sb_v_pos, 100 - visible);
  clear_refresh_sb_pos();
  qn_list_clear(w.da());
  EXPECT_EQ(bar()[0], 0);
  w.fill(100);
  w.refresh();
  EXPECT_EQ(list->sb_v_pos, 0);

  // Sideways the rows move by pixels; a clear keeps that offset.
  qn_list_select(w.da(), 1, 1);
  const Metrics m = font_metrics(app_.d(), qn_list_get_font());
  const int mid = lines_of(list, m, 1).text_mid;
  EXPECT_EQ(w.pixels()->first_ink(mid), 4);
  XmScrollBarSetValues(list->hsb, 3, 10, 1, 10, True);
  app_.drain();
  EXPECT_EQ(list->sb_h_pos, 3);
  EXPECT_EQ(w.pixels()->first_ink(mid), 1);
  qn_list_clear(w.da());
  EXPECT_EQ(list->sb_h_pos, 3);
}

} // namespace

namespace {

// The drawing area's pixels as the server has them, without a refresh.
std::unique_ptr<Pixels> window_pixels(ToolkitApp &app, ListWindow &w)
{
  XSync(app.d(), False);
  Dimension width = 0, height = 0;
  XtVaGetValues(w.da(), XmNwidth, &width, XmNheight, &height, nullptr);
  return std::make_unique<Pixels>(app.d(), XtWindow(w.da()), width, height);
}

// Inks the whole window from outside the list, as nothing the list draws
// would.
void ink_window(ToolkitApp &app, ListWindow &w)
{
  Display *d = app.d();
  GC gc = XCreateGC(d, XtWindow(w.da()), 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XFillRectangle(d, XtWindow(w.da()), gc, 0, 0, 4000, 4000);
  XFreeGC(d, gc);
  XSync(d, False);
}

bool same_pixels(const Pixels &a, const Pixels &b)
{
  if (a.width() != b.width() || a.height() != b.height())
    return false;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++)
      if (a.ink(x, y) != b.ink(x, y))
        return false;
  return true;
}

struct RefreshCase {
  const char *name;
  std::function<void(ListWindow &)> change;
  bool looks_other = true; // the rows look otherwise afterwards
};

} // namespace

TEST_F(ListDrawing, ARefreshShowsEveryChangeSinceTheLastDrawingAndLeavesAnUnchangedWindowAsItIs)
{
  ListWindow w(app_, "redraw", 1, 300, 240);
  ASSERT_TRUE(w.show());
  w.install_glyph_columns({{{6, 6}, {9, 6}}});
  w.fill(40);
  w.refresh();
  int exposed = 0;
  XtAddEventHandler(w.da(), ExposureMask, False, count_expose, &exposed);
  // What a full drawing of the list as it is now shows: the list drawn
  // again for an exposure.
  auto drawn_afresh = [&] {
    const int before = exposed;
    XClearArea(app_.d(), XtWindow(w.da()), 0, 0, 0, 0, True);
    EXPECT_TRUE(app_.pump([&] { return exposed > before; }));
    return window_pixels(app_, w);
  };

  // Nothing changed: the window keeps what it shows, even what the list
  // did not draw; an exposure draws the rows again.
  auto before = window_pixels(app_, w);
  ink_window(app_, w);
  w.refresh();
  auto inked = window_pixels(app_, w);
  EXPECT_EQ(inked->inked(0, 0, inked->width(), inked->height()),
            static_cast<long>(inked->width()) * inked->height());
  EXPECT_TRUE(same_pixels(*drawn_afresh(), *before));

  qn_list_widget *list = w.rec();
  Screen *screen = DefaultScreenOfDisplay(app_.d());
  const RefreshCase cases[] = {
      {"a shown row's text", [](ListWindow &l) { qn_list_set_str(l.da(), 2, "another text", 20); }},
      {"a row selected", [](ListWindow &l) { qn_list_select(l.da(), 3, 0); }},
      {"a row deselected", [&](ListWindow &) {
         list->info->next->next->selected = 0;
         list->num_selected = 0;
       }},
      {"a glyph set", [](ListWindow &l) { qn_list_add_glyph(l.da(), 1, 1, 0); }},
      {"a row inserted at the top", [](ListWindow &l) { qn_list_insert(l.da(), 1, 5, "on top"); }},
      {"the top row deleted", [](ListWindow &l) { qn_list_delete_row(l.da(), 1); }},
      {"scrolled by a saved position", [](ListWindow &) { set_refresh_sb_pos(0, 7); }},
      {"the saved position cleared", [](ListWindow &l) {
         clear_refresh_sb_pos();
         XtVaSetValues(qn_list_record(l.da())->vsb, XmNvalue, 0, nullptr);
       }},
      {"a file-type picture", [&](ListWindow &) { list->info->next->filetype = 1; }},
      {"moved sideways", [&](ListWindow &) { list->sb_h_pos = 3; }},
      {"the colours swapped", [&](ListWindow &l) {
         XtVaSetValues(l.da(), XmNforeground, WhitePixelOfScreen(screen), XmNbackground, BlackPixelOfScreen(screen),
                       nullptr);
       }},
      {"the colours back", [&](ListWindow &l) {
         XtVaSetValues(l.da(), XmNforeground, BlackPixelOfScreen(screen), XmNbackground, WhitePixelOfScreen(screen),
                       nullptr);
       }},
      {"cleared and refilled with other rows", [](ListWindow &l) {
         qn_list_clear(l.da());
         l.fill(40);
       }},
      {"cleared and refilled with the same rows", [](ListWindow &l) {
         qn_list_clear(l.da());
         l.fill(40);
       }, false},
      {"cleared and given back", [](ListWindow &l) {
         qn_list_clear(l.da());
         ASSERT_EQ(qn_list_restore_cleared(l.da()), 1);
       }, false},
  };
  qntest::FiletypePictures types(app_.d(), 2, {{0, {5, 5}}, {1, {8, 8}}});
  for (const RefreshCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = window_pixels(app_, w);
    ink_window(app_, w);
    c.change(w);
    w.refresh();
    auto now = window_pixels(app_, w);
    EXPECT_NE(same_pixels(*now, *shown), c.looks_other) << "the rows do not look as they should";
    EXPECT_TRUE(same_pixels(*now, *drawn_afresh())) << "the window is not what a full drawing shows";
  }
  XtRemoveEventHandler(w.da(), ExposureMask, False, count_expose, &exposed);
}

TEST_F(ListDrawing, ARowAClickDrewIsDrawnAgainByTheNextRefreshAfterTheSelectionIsUndone)
{
  ListWindow w(app_, "clicked", 1, 300, 240);
  ASSERT_TRUE(w.show());
  w.fill(10);
  w.refresh();
  auto plain = window_pixels(app_, w);
  x_.click(w.row_center(2));
  ASSERT_TRUE(app_.pump([&] { return !w.selects.empty(); }));
  EXPECT_EQ(w.selected(), std::vector<int>{2});
  auto clicked = window_pixels(app_, w);
  EXPECT_FALSE(same_pixels(*clicked, *plain));
  // Undone without a redraw, the rows are again as a full redraw left
  // them before the click; the refresh still shows row 2 plain.
  list_info_t *second = w.rec()->info->next;
  second->selected = 0;
  w.rec()->num_selected = 0;
  w.refresh();
  EXPECT_TRUE(same_pixels(*window_pixels(app_, w), *plain));
}
