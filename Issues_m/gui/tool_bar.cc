// The main window's tool bar, its two column switches, the drag target and
// the list's place below them.
#include <X11/xpm.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app_resources.h"
#include "busy_cursor.h"
#include "drag_drop.h"
#include "gui_client.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "later_standins.h"
#include "main_window.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "lists_and_choices.h"
#include "win_toolbox.h"

namespace {

Boolean Hide_toolbar = False;
int Dnd_enabled = 1;
int Display_date_modified = 0;
int Display_days_modified = 0;
unsigned int Tallest_toolbar_pix = 0;
unsigned int Tallest_dnd_pix = 0;
Pixmap Dnd_normal_pix = None;
Pixmap Dnd_empty_pix = None;
Pixmap Icon_pix = None;
// The column buttons' images: [button][state].
Pixmap Date_pix[2] = {None, None};
Pixmap Days_pix[2] = {None, None};

constexpr int Width_step = 100;
constexpr int Dnd_size = 32;
constexpr int Icon_size = 64;

// A one-bit picture of size x size, one bit a pixel, rows padded to bytes.
std::string bitmap(int size, bool (*ink)(int x, int y, int size))
{
  const int row = (size + 7) / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      if (ink(x, y, size))
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
  return bits;
}

// The drag target's two pictures: a stack of sheets, and its empty frame.
bool frame(int x, int y, int size)
{
  return (x == 3 || x == size - 4 || y == 3 || y == size - 4) && x >= 3 && y >= 3 && x <= size - 4 && y <= size - 4;
}

bool sheets(int x, int y, int size)
{
  if (frame(x, y, size))
    return true;
  // Three sheets inside, offset from each other, with lines of text.
  for (int s = 0; s < 3; s++) {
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
bool icon(int x, int y, int size)
{
  if (x < 4 || y < 4 || x >= size - 4 || y >= size - 4)
    return false;
  if (x < 6 || y < 6 || x >= size - 6 || y >= size - 6)
    return true;
  const int d1 = y - (x + 4), d2 = y - (size + 12 - x);
  return (x < 28 && d1 >= 0 && d1 < 5 && y > 30) || (x >= 24 && d2 >= -3 && d2 < 2 && y < 50);
}

Pixmap picture(Widget w, int size, bool (*ink)(int, int, int))
{
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  Display *d = XtDisplay(w);
  std::string bits = bitmap(size, ink);
  return XCreatePixmapFromBitmapData(d, RootWindowOfScreen(XtScreen(w)), bits.data(), static_cast<unsigned>(size),
                                     static_cast<unsigned>(size), fg, bg, DefaultDepthOfScreen(XtScreen(w)));
}

void set_label_pixmap(Widget w, Pixmap pixmap)
{
  XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, nullptr);
}

// The drag target's picture changes in place: a label of the same size as
// before does not draw its new picture until it is exposed, so it is
// exposed at once.
void show_drag_pixmap(Widget w, Pixmap pixmap)
{
  Pixmap shown = None;
  XtVaGetValues(w, XmNlabelPixmap, &shown, nullptr);
  if (shown == pixmap)
    return;
  set_label_pixmap(w, pixmap);
  if (XtIsRealized(w))
    XClearArea(XtDisplay(w), XtWindow(w), 0, 0, 0, 0, True);
}

std::string glyph_path(const char *file)
{
  const char *home = qn_home_dir();
  return std::string(home != nullptr ? home : "") + "/glyphs/" + file;
}

// The list's distance below the tool bar: more than 5 when the drag target
// beside the tool bar reaches lower.
int list_offset(issues_main_w1_objects *rec)
{
  int top = 0;
  Dimension margin = 0;
  XtVaGetValues(rec->tool_bar, XmNtopOffset, &top, XmNmarginHeight, &margin, nullptr);
  const int tool_bar_h = static_cast<int>(Tallest_toolbar_pix) + top + 2 * margin;
  int dnd_top = 0;
  XtVaGetValues(rec->dt_main, XmNtopOffset, &dnd_top, nullptr);
  const int dnd_h = static_cast<int>(Tallest_dnd_pix) + dnd_top;
  return tool_bar_h < dnd_h ? dnd_h - tool_bar_h + 1 : 5;
}

// The list hangs below the tool bar, or below the menu bar while the tool
// bar is hidden.
void place_list(issues_main_w1_objects *rec)
{
  Widget sw = XtParent(rec->l_issues);
  if (Hide_toolbar)
    XtVaSetValues(sw, XmNtopWidget, rec->menu_bar, XmNtopOffset, 5, nullptr);
  else
    XtVaSetValues(sw, XmNtopWidget, rec->tool_bar, XmNtopOffset, Dnd_enabled ? list_offset(rec) : 5, nullptr);
}

void adjust_width(issues_main_w1_objects *rec, int on)
{
  Dimension width = 0;
  XtVaGetValues(rec->w1, XmNwidth, &width, nullptr);
  int w = static_cast<int>(width) + (on ? Width_step : -Width_step);
  XtVaSetValues(rec->w1, XmNwidth, static_cast<Dimension>(w > 1 ? w : 1), nullptr);
}

bool busy_window(issues_main_w1_objects *rec)
{
  return rec == nullptr || is_busy(rec->w1);
}

// A column switch changed: the list gets or loses the column, the window
// grows or shrinks with it.
void column_changed(issues_main_w1_objects *rec, int on)
{
  IssuesFilterApply(nullptr, nullptr, nullptr);
  adjust_width(rec, on);
}

// A tool-bar button's image follows its switch; without an image it goes.
void follow_switch(issues_main_w1_objects *rec, Widget button, int state, const char *file)
{
  if (toggle_pushbutton(button, rec, state, file) != 0)
    XtUnmanageChild(button);
}

void load_button(Widget button, const char *file)
{
  Pixmap pix = CreateXpmPixmap(button, file);
  if (pix == None)
    return;
  set_label_pixmap(button, pix);
  XtManageChild(button);
}

// A push button binds entering and leaving itself (to arm and disarm): an
// added table would be passed over for those events, so the button's own
// actions are kept in front of the footer's.
XtTranslations enter_leave_table()
{
  static XtTranslations table = nullptr;
  if (table == nullptr)
    table = XtParseTranslationTable("<EnterWindow>: Enter() toolbar_enter()\n<LeaveWindow>: Leave() toolbar_leave()");
  return table;
}

} // namespace

int display_date_modified()
{
  return Display_date_modified;
}

int display_days_modified()
{
  return Display_days_modified;
}

Pixmap CreateXpmPixmap(Widget w, const char *file)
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
  attrs.depth = depth != 0 ? depth : static_cast<unsigned>(DefaultDepthOfScreen(screen));
  attrs.colormap = DefaultColormapOfScreen(screen);
  attrs.visual = DefaultVisualOfScreen(screen);
  Pixmap pix = None, mask = None;
  const int status = XpmCreatePixmapFromBuffer(XtDisplay(w), RootWindowOfScreen(screen), text, &pix, &mask, &attrs);
  free(text);
  if (status != XpmSuccess)
    dprintf("Xpm load error - %d\n", status);
  if (mask != None)
    XFreePixmap(XtDisplay(w), mask);
  if (status < 0 || pix == None) {
    XpmFreeAttributes(&attrs);
    return None;
  }
  if (attrs.height > Tallest_toolbar_pix)
    Tallest_toolbar_pix = attrs.height;
  XpmFreeAttributes(&attrs);
  return pix;
}

int toggle_pushbutton(Widget button, issues_main_w1_objects *rec, int state, const char *file)
{
  Pixmap *images = nullptr;
  if (rec != nullptr && button == rec->toolbar_date)
    images = Date_pix;
  else if (rec != nullptr && button == rec->toolbar_days)
    images = Days_pix;
  else {
    eprintf("toggle_pushbutton() - Unknown widget specified - %s\n", button != nullptr ? XtName(button) : "(null)");
    return -1;
  }
  if (file == nullptr)
    return -1;
  const int on = state ? 1 : 0;
  if (images[on] == None)
    images[on] = CreateXpmPixmap(button, on ? (std::string(file) + ".set").c_str() : file);
  if (images[on] == None)
    return -1;
  set_label_pixmap(button, images[on]);
  XFlush(XtDisplay(button));
  return 0;
}

void init_tool_bar(issues_main_w1_objects *rec)
{
  if (Icon_pix == None)
    Icon_pix = picture(rec->c1, Icon_size, icon);
  QnCreateIconWindow(rec->w1, Icon_pix);

  load_button(rec->toolbar_create, "b_new.xpm");
  load_button(rec->toolbar_filter, "b_filter.xpm");
  load_button(rec->toolbar_issue_num, "b_num.xpm");
  // Shown once the text-match window exists; its image is ready for then.
  Pixmap text_pix = CreateXpmPixmap(rec->toolbar_text_match, "b_text.xpm");
  if (text_pix != None)
    set_label_pixmap(rec->toolbar_text_match, text_pix);

  // The column switches start from their toggles' own state.
  Display_date_modified = XmToggleButtonGetState(rec->b_mod_date) ? 1 : 0;
  Display_days_modified = XmToggleButtonGetState(rec->b_mod_days) ? 1 : 0;
  if (toggle_pushbutton(rec->toolbar_date, rec, Display_date_modified, "b_date.xpm") == 0)
    XtManageChild(rec->toolbar_date);
  if (toggle_pushbutton(rec->toolbar_days, rec, Display_days_modified, "b_days.xpm") == 0)
    XtManageChild(rec->toolbar_days);

  XtTranslations table = enter_leave_table();
  for (Widget b : {rec->toolbar_create, rec->toolbar_filter, rec->toolbar_issue_num, rec->toolbar_text_match,
                   rec->toolbar_date, rec->toolbar_days})
    XtOverrideTranslations(b, table);

  Dnd_normal_pix = picture(rec->c1, Dnd_size, sheets);
  Dnd_empty_pix = picture(rec->c1, Dnd_size, frame);
  Tallest_dnd_pix = Dnd_size;
  set_label_pixmap(rec->dt_main, Dnd_empty_pix);
  if (Dnd_enabled && !Hide_toolbar)
    XtManageChild(rec->dt_main);
  // The drag target is a drag site whose start hands over the selected
  // issues; the cursor is a one-bit copy of the loaded image.
  Pixmap cursor = XCreatePixmapFromBitmapData(XtDisplay(rec->c1), RootWindowOfScreen(XtScreen(rec->c1)),
                                              const_cast<char *>(bitmap(Dnd_size, sheets).data()), Dnd_size,
                                              Dnd_size, 1, 0, 1);
  enable_drag_site(rec->dt_main, drag_start, nullptr, cursor);
  place_list(rec);
}

void init_width(issues_main_w1_objects *rec)
{
  if (rec == nullptr)
    return;
  if (Display_date_modified)
    adjust_width(rec, 1);
  if (Display_days_modified)
    adjust_width(rec, 1);
}

Boolean get_hide_toolbar()
{
  return Hide_toolbar;
}

void set_hide_toolbar(Boolean hide)
{
  Hide_toolbar = hide ? True : False;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  if (Hide_toolbar) {
    XtUnmanageChild(rec->tool_bar);
    if (Dnd_enabled)
      XtUnmanageChild(rec->dt_main);
  } else {
    XtManageChild(rec->tool_bar);
    if (Dnd_enabled)
      XtManageChild(rec->dt_main);
  }
  place_list(rec);
  // A window shown again mostly has the label already.
  QnSetLabelStringIfChanged(rec->hide_toolbar, Hide_toolbar ? "Show Tool Bar" : "Hide Tool Bar");
}

void IssuesToggleControl(Widget, XtPointer, XtPointer)
{
  if (busy_window(Issues_main_w1))
    return;
  set_hide_toolbar(!Hide_toolbar);
}

int allow_dnd()
{
  for (int i = 0; i < Num_groups; i++)
    if (Group != nullptr && Group[i] != nullptr && !is_issues_group(Group[i]))
      return 1;
  return 0;
}

void enable_dnd()
{
  Dnd_enabled = 1;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  if (!Hide_toolbar)
    XtManageChild(rec->dt_main);
  place_list(rec);
  set_drag_target();
}

void disable_dnd()
{
  Dnd_enabled = 0;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  XtUnmanageChild(rec->dt_main);
  place_list(rec);
}

void set_drag_target()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  Pixmap pix = Dnd_enabled && QnNumSelected(rec->l_issues) > 0 ? Dnd_normal_pix : Dnd_empty_pix;
  if (pix != None)
    show_drag_pixmap(rec->dt_main, pix);
}

// The loaded and the empty image for Select All and Deselect All.
void show_drag_image(bool loaded)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  Pixmap pix = loaded ? Dnd_normal_pix : Dnd_empty_pix;
  if (rec != nullptr && pix != None)
    show_drag_pixmap(rec->dt_main, pix);
}

void DateModified(Widget w, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<issues_main_w1_objects *>(client_data);
  Display_date_modified = XmToggleButtonGetState(w) ? 1 : 0;
  follow_switch(rec, rec->toolbar_date, Display_date_modified, "b_date.xpm");
  column_changed(rec, Display_date_modified);
}

void DaysModified(Widget w, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<issues_main_w1_objects *>(client_data);
  Display_days_modified = XmToggleButtonGetState(w) ? 1 : 0;
  follow_switch(rec, rec->toolbar_days, Display_days_modified, "b_days.xpm");
  column_changed(rec, Display_days_modified);
}

void toggle_date(Widget, XtPointer, XtPointer)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  Display_date_modified = !Display_date_modified;
  follow_switch(rec, rec->toolbar_date, Display_date_modified, "b_date.xpm");
  XmToggleButtonSetState(rec->b_mod_date, Display_date_modified ? True : False, False);
  column_changed(rec, Display_date_modified);
}

void toggle_days(Widget, XtPointer, XtPointer)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  Display_days_modified = !Display_days_modified;
  follow_switch(rec, rec->toolbar_days, Display_days_modified, "b_days.xpm");
  XmToggleButtonSetState(rec->b_mod_days, Display_days_modified ? True : False, False);
  column_changed(rec, Display_days_modified);
}

void toolbar_enter(Widget w, XEvent *, String *, Cardinal *)
{
  const char *text = static_cast<const char *>(QnGetUserData(w));
  if (Issues_main_w1 == nullptr || text == nullptr)
    return;
  QnSetRightFooter(Issues_main_w1->c1, (std::string(text) + " ").c_str());
}

void toolbar_leave(Widget, XEvent *, String *, Cardinal *)
{
  if (Issues_main_w1 != nullptr)
    QnSetRightFooter(Issues_main_w1->c1, version_string());
}
