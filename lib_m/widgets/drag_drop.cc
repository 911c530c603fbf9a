// Drag and drop through the root window's QN_DND and QN_DND_STR: the drag
// sites, their translations and actions, and the reads and writes of the
// two properties.
#include "drag_drop.h"

#include <X11/Xatom.h>
#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/List.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_context.h"
#include "client_globals.h"
#include "qn_diag.h"
#include "win_toolbox.h"
#include "x_error_trap.h"

namespace {

struct dnd_list_t {
  Widget w;
  int valid;
  DND_FUNC start_func;
  DND_FUNC end_func;
};

// A site and the translations its widget had before it became one.
struct Site {
  dnd_list_t entry;
  XtTranslations saved;
};

constexpr int Max_sites = 32;
constexpr unsigned long Clear_delay_ms = 100;

Site Drag_list[Max_sites];
Pixmap Drag_pix = None;
// Whether Drag_pix can make a cursor: a pixmap one bit deep.
bool Drag_pix_usable = false;
int Drag_in_progress = 0;
int Set_actions = 0;
// The widget the drag in progress started from.
Widget Drag_source = nullptr;
XtIntervalId Clear_timer = 0;

// A root window of a display.
struct Root {
  Display *d = nullptr;
  Window w = None;
};
// The root window the last drag went to: where the clear goes when there
// is no main window.
Root Last_root;

// The text a start function writes: collected while it runs and written in
// one request when it returns, so that a drag of many items costs the
// display one change of the property, not one per item.
struct Pending {
  bool on = false;
  bool replaced = false;
  std::string text;
};
Pending Collected;

Root root_of(Widget w)
{
  if (w == nullptr)
    return Root{};
  return Root{XtDisplayOfObject(w), RootWindowOfScreen(XtScreenOfObject(w))};
}

// The main window's root window; before there is one, that of the widget,
// of the last drag, or of the program's display.
Root main_root(Widget fallback)
{
  if (QnMainWin() != nullptr)
    return root_of(QnMainWin());
  if (fallback != nullptr)
    return root_of(fallback);
  if (Last_root.d != nullptr)
    return Last_root;
  if (display != nullptr)
    return Root{display, DefaultRootWindow(display)};
  return Root{};
}

Atom state_atom(Display *d)
{
  return XInternAtom(d, "QN_DND", False);
}

Atom text_atom(Display *d)
{
  return XInternAtom(d, "QN_DND_STR", False);
}

void set_state(Root r, int value)
{
  if (r.d == nullptr)
    return;
  long v = value;
  XChangeProperty(r.d, r.w, state_atom(r.d), XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&v),
                  1);
}

// What the operation wrote goes to the display now, for the other clients.
void flush(Root r)
{
  if (r.d != nullptr)
    XFlush(r.d);
}

// The text in requests no longer than the server takes: the first with the
// mode, the rest appended.
void put_text(Root r, const char *text, size_t len, int mode)
{
  long units = XExtendedMaxRequestSize(r.d);
  if (units == 0)
    units = XMaxRequestSize(r.d);
  const size_t chunk = static_cast<size_t>(std::max(units - 16, 1024L)) * 4;
  size_t at = 0;
  do {
    const size_t n = std::min(chunk, len - at);
    XChangeProperty(r.d, r.w, text_atom(r.d), XA_STRING, 8, at == 0 ? mode : PropModeAppend,
                    reinterpret_cast<const unsigned char *>(text + at), static_cast<int>(n));
    at += n;
  } while (at < len);
}

void write_text(Root r, const std::string &text, bool append)
{
  if (r.d == nullptr)
    return;
  if (append) {
    XErrorTrap trap(r.d);
    put_text(r, text.data(), text.size(), PropModeAppend);
    if (!trap.failed())
      return;
    // Another client left a value of another type or format, which reads
    // as no text: the text replaces it.
  }
  put_text(r, text.data(), text.size(), PropModeReplace);
}

Site *find_site(Widget w)
{
  if (w == nullptr)
    return nullptr;
  for (Site &s : Drag_list)
    if (s.entry.valid && s.entry.w == w)
      return &s;
  return nullptr;
}

XtTranslations list_table()
{
  static XtTranslations table = XtParseTranslationTable("\t\t\t<Btn1Down>:\tListBeginSelect() \n"
                                                        "\t\t\t<Btn1Up>:\tListEndSelect() \n"
                                                        "\t\t\t<Btn2Up>:       drag_complete() \n"
                                                        "\t\t\t<Btn2Down>:\tListBeginSelect() \n"
                                                        "\t\t\t<Btn2Motion>:\tListEndSelect() drag() \n"
                                                        "\t\t\t");
  return table;
}

XtTranslations label_table()
{
  static XtTranslations table = XtParseTranslationTable("\t\t\t<Btn1Down>:\tdrag() \n"
                                                        "\t\t\t<Btn1Up>:\tdrag_complete() \n"
                                                        "\t\t\t<Btn2Down>:\tdrag() \n"
                                                        "\t\t\t<Btn2Up>:\tdrag_complete() \n"
                                                        "\t\t\t");
  return table;
}

XtAppContext context_of(Widget w)
{
  XtAppContext ctx = get_app_context();
  if (ctx == nullptr && w != nullptr)
    ctx = XtWidgetToApplicationContext(w);
  return ctx;
}

void restore_cursor(Widget w)
{
  if (w != nullptr && XtIsWidget(w) && XtIsRealized(w))
    XUndefineCursor(XtDisplay(w), XtWindow(w));
}

// The drag from a site that goes away ends without a drop.
void cancel_drag()
{
  restore_cursor(Drag_source);
  Drag_in_progress = 0;
  Drag_source = nullptr;
  clear_dnd();
}

void site_destroyed(Widget w, XtPointer, XtPointer)
{
  Site *s = find_site(w);
  if (s == nullptr)
    return;
  if (Drag_in_progress && Drag_source == w) {
    Drag_source = nullptr;
    Drag_in_progress = 0;
    clear_dnd();
  }
  *s = Site{};
}

void clear_after_drop(XtPointer, XtIntervalId *)
{
  Clear_timer = 0;
  clear_dnd();
}

// A pixmap can be a cursor's picture and mask when it is one bit deep; a
// pixmap of another depth, or none, gives drags no cursor.
bool cursor_pixmap(Display *d, Pixmap pixmap)
{
  if (d == nullptr || pixmap == None)
    return false;
  XErrorTrap trap(d);
  Window root = None;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  const Status got = XGetGeometry(d, pixmap, &root, &x, &y, &w, &h, &border, &depth);
  return !trap.failed() && got != 0 && depth == 1;
}

// The cursor of the last drag, with what it was made of: the next drag
// from the same picture in the same colours shows it again, any other
// makes a new one and frees it (making one reads the cursor theme's files).
struct DragCursor {
  Cursor cursor = None;
  Display *d = nullptr;
  Pixmap pixmap = None;
  Colormap cmap = None;
  Pixel fg = 0, bg = 0;
};
DragCursor Last_cursor;

Cursor drag_cursor(Display *d, Colormap cmap, Pixel fg, Pixel bg)
{
  DragCursor &c = Last_cursor;
  if (c.cursor != None && c.d == d && c.pixmap == Drag_pix && c.cmap == cmap && c.fg == fg && c.bg == bg)
    return c.cursor;
  XColor colours[2] = {};
  colours[0].pixel = fg;
  colours[1].pixel = bg;
  XQueryColors(d, cmap, colours, 2);
  Cursor cursor = XCreatePixmapCursor(d, Drag_pix, Drag_pix, &colours[0], &colours[1], 0, 0);
  if (c.cursor != None)
    XFreeCursor(c.d, c.cursor);
  c = DragCursor{cursor, d, Drag_pix, cmap, fg, bg};
  return cursor;
}

// The drag cursor from the drag pixmap, as picture and mask, in the
// source's colours (looked up in its colormap) with the hot spot at the top
// left.
void show_drag_cursor(Widget w)
{
  if (!Drag_pix_usable || !XtIsWidget(w) || !XtIsRealized(w))
    return;
  Display *d = XtDisplay(w);
  Pixel fg = 0, bg = 0;
  Colormap cmap = None;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, XtNcolormap, &cmap, nullptr);
  Cursor cursor = drag_cursor(d, cmap, fg, bg);
  if (cursor != None)
    XDefineCursor(d, XtWindow(w), cursor);
}

// The buffer keeps its room from drag to drag.
void start_collecting()
{
  Collected.on = true;
  Collected.replaced = false;
  Collected.text.clear();
}

void write_collected(Root r)
{
  Collected.on = false;
  if (Collected.replaced)
    write_text(r, Collected.text, false);
  else if (!Collected.text.empty())
    write_text(r, Collected.text, true);
  Collected.text.clear();
}

} // namespace

int enable_drag_site(Widget w, DND_FUNC start_func, DND_FUNC, Pixmap pixmap)
{
  Drag_pix = pixmap;
  Drag_pix_usable = w != nullptr && cursor_pixmap(XtDisplayOfObject(w), pixmap);
  if (!Set_actions) {
    static XtActionsRec actions[] = {
        {const_cast<char *>("drag"), drag},
        {const_cast<char *>("drag_complete"), drag_complete},
    };
    if (XtAppContext ctx = context_of(w)) {
      XtAppAddActions(ctx, actions, XtNumber(actions));
      Set_actions = 1;
    }
  }
  XtTranslations table = nullptr;
  if (w != nullptr && XmIsList(w))
    table = list_table();
  else if (w != nullptr && XmIsLabel(w))
    table = label_table();
  else {
    eprintf("Illegal drag site specified - %s\n", w != nullptr ? XtName(w) : "(null)");
    return 1;
  }
  if (find_site(w) != nullptr) {
    dprintf("%s - Already defined as a drag site.\n", XtName(w));
    return 1;
  }
  Site *free_site = nullptr;
  for (Site &s : Drag_list)
    if (!s.entry.valid) {
      free_site = &s;
      break;
    }
  if (free_site == nullptr)
    return 1;
  XtTranslations saved = nullptr;
  XtVaGetValues(w, XtNtranslations, &saved, nullptr);
  XtOverrideTranslations(w, table);
  // The end function is not kept: the end of a drag calls none.
  free_site->entry = dnd_list_t{w, 1, start_func, nullptr};
  free_site->saved = saved;
  XtAddCallback(w, XtNdestroyCallback, site_destroyed, nullptr);
  return 0;
}

void disable_drag_site(Widget w)
{
  Site *s = find_site(w);
  if (s == nullptr) {
    eprintf("disable_drag_site() - %s not registered.\n", w != nullptr ? XtName(w) : "(null)");
    return;
  }
  XtRemoveCallback(w, XtNdestroyCallback, site_destroyed, nullptr);
  XtVaSetValues(w, XtNtranslations, s->saved, nullptr);
  *s = Site{};
  if (Drag_in_progress && Drag_source == w)
    cancel_drag();
}

int drag_in_progress()
{
  return Drag_in_progress;
}

void set_dnd_data(Widget w, int value)
{
  set_state(root_of(w), value);
  flush(root_of(w));
}

int get_dnd_data(Widget w)
{
  Root r = root_of(w);
  if (r.d == nullptr)
    return 0;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  int value = 0;
  if (XGetWindowProperty(r.d, r.w, state_atom(r.d), 0, 1, False, XA_INTEGER, &type, &format, &n, &after, &data) ==
          Success &&
      type == XA_INTEGER && format == 32 && n >= 1 && data != nullptr)
    value = static_cast<int>(reinterpret_cast<long *>(data)[0]);
  if (data != nullptr)
    XFree(data);
  return value;
}

void set_dnd_string(const char *text)
{
  if (text == nullptr)
    text = "";
  if (Collected.on) {
    Collected.replaced = true;
    Collected.text.assign(text);
    return;
  }
  write_text(main_root(nullptr), text, false);
  flush(main_root(nullptr));
}

void append_dnd_string(const char *text)
{
  if (text == nullptr || *text == '\0')
    return;
  if (Collected.on) {
    Collected.text += text;
    return;
  }
  write_text(main_root(nullptr), text, true);
  flush(main_root(nullptr));
}

char *get_dnd_string(Widget w)
{
  Root r = root_of(w);
  if (r.d == nullptr)
    return nullptr;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  char *copy = nullptr;
  if (XGetWindowProperty(r.d, r.w, text_atom(r.d), 0, Dnd_string_max / 4, False, XA_STRING, &type, &format, &n,
                         &after, &data) == Success &&
      type == XA_STRING && format == 8) {
    n = std::min<unsigned long>(n, Dnd_string_max);
    copy = static_cast<char *>(malloc(n + 1));
    if (copy != nullptr) {
      if (n > 0)
        memcpy(copy, data, n);
      copy[n] = '\0';
    }
  }
  if (data != nullptr)
    XFree(data);
  return copy;
}

void clear_dnd()
{
  Root r = main_root(nullptr);
  set_state(r, Dnd_cleared);
  write_text(r, "", false);
  flush(r);
}

void drag(Widget w, XEvent *, String *, Cardinal *)
{
  if (Drag_in_progress)
    return;
  // The last drop is still to be cleared: cleared now, so that its clear
  // does not empty this drag's text.
  if (Clear_timer != 0) {
    XtRemoveTimeOut(Clear_timer);
    Clear_timer = 0;
    clear_dnd();
  }
  Root r = main_root(w);
  Last_root = r;
  set_state(r, Dnd_started);
  flush(r);
  Drag_in_progress = 1;
  Drag_source = w;
  Site *s = find_site(w);
  if (s == nullptr) {
    dprintf("Invalid drag site(1).\n");
    return;
  }
  if (s->entry.start_func != nullptr) {
    start_collecting();
    s->entry.start_func();
    write_collected(r);
  }
  show_drag_cursor(w);
  flush(r);
}

void drag_complete(Widget w, XEvent *, String *, Cardinal *)
{
  // A release that ends no drag of this program drops nothing.
  if (!Drag_in_progress)
    return;
  Widget source = Drag_source != nullptr ? Drag_source : w;
  Drag_in_progress = 0;
  Drag_source = nullptr;
  restore_cursor(source);
  Root r = main_root(source);
  Last_root = r;
  set_state(r, Dnd_dropped);
  // The clear comes no sooner than 100 ms after the display has the drop.
  if (r.d != nullptr)
    XSync(r.d, False);
  if (XtAppContext ctx = context_of(source))
    Clear_timer = XtAppAddTimeOut(ctx, Clear_delay_ms, clear_after_drop, nullptr);
  else
    clear_dnd();
}
