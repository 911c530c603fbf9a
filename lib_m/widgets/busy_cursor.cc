// Busy windows: the watch cursor and the masked input of a shell's tree.
#include "busy_cursor.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>

#include <cstdlib>
#include <unordered_map>

#include "qn_diag.h"
#include "qn_errors.h"

namespace {

// One window whose input is masked, with the masks it had before.
struct busy_proc_t {
  busy_proc_t *next;
  busy_proc_t *prev;
  Widget shell; // the widget whose window is masked (any widget of the tree)
  long event_mask;
  long prop_mask;
};

// The list starts with an empty head record, made on first use. The index
// finds a widget's record without walking the list, so that masking a tree
// costs one query and one change per window, whatever its size.
busy_proc_t *Busy_proc_head = nullptr;
busy_proc_t *Busy_proc_tail = nullptr;
std::unordered_map<Widget, busy_proc_t *> Busy_index;

Cursor Frame_cursor = 0;
Cursor Only_cursor = 0;

void ensure_head()
{
  if (Busy_proc_head != nullptr)
    return;
  Busy_proc_head = static_cast<busy_proc_t *>(qn_calloc(1, sizeof(busy_proc_t)));
  Busy_proc_tail = Busy_proc_head;
}

Cursor watch_cursor(Cursor *cell, Display *d)
{
  if (*cell == 0)
    *cell = XCreateFontCursor(d, XC_watch);
  return *cell;
}

void add_busy_node(Widget w)
{
  ensure_head();
  if (Busy_index.count(w) != 0)
    return;
  Display *d = XtDisplay(w);
  Window win = XtWindow(w);
  XWindowAttributes now;
  if (!XGetWindowAttributes(d, win, &now))
    return;
  XSetWindowAttributes masked{};
  masked.event_mask = now.your_event_mask & ~static_cast<long>(QN_BUSY_EVENTS);
  masked.do_not_propagate_mask = now.do_not_propagate_mask & ~static_cast<long>(QN_BUSY_EVENTS);
  XChangeWindowAttributes(d, win, CWEventMask | CWDontPropagate, &masked);

  auto *node = static_cast<busy_proc_t *>(qn_calloc(1, sizeof(busy_proc_t)));
  node->shell = w;
  node->event_mask = now.your_event_mask;
  node->prop_mask = now.do_not_propagate_mask;
  node->prev = Busy_proc_tail;
  Busy_proc_tail->next = node;
  Busy_proc_tail = node;
  Busy_index[w] = node;
}

void remove_busy_node(Widget w)
{
  auto it = Busy_index.find(w);
  if (it == Busy_index.end()) {
    eprintf("remove_busy_node() - %s - shell not found\n", XtName(w));
    return;
  }
  busy_proc_t *node = it->second;
  Busy_index.erase(it);
  if (XtIsRealized(w)) {
    XSetWindowAttributes saved{};
    saved.event_mask = node->event_mask;
    saved.do_not_propagate_mask = node->prop_mask;
    XChangeWindowAttributes(XtDisplay(w), XtWindow(w), CWEventMask | CWDontPropagate, &saved);
  }
  node->prev->next = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    Busy_proc_tail = node->prev;
  free(node);
}

// The pull-down behind a cascade button, or null.
Widget sub_menu(Widget w)
{
  if (!XmIsCascadeButton(w) && !XmIsCascadeButtonGadget(w))
    return nullptr;
  Widget menu = nullptr;
  XtVaGetValues(w, XmNsubMenuId, &menu, nullptr);
  return menu;
}

// Depth first, children before the widget itself; the menus behind cascade
// buttons too, so that their entries and accelerators are masked as well.
template <typename Visit> void walk_tree(Widget w, Visit visit)
{
  if (XtIsComposite(w)) {
    CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < cw->composite.num_children; i++)
      walk_tree(cw->composite.children[i], visit);
  }
  if (Widget menu = sub_menu(w); menu != nullptr && XtIsComposite(menu)) {
    CompositeWidget cw = reinterpret_cast<CompositeWidget>(menu);
    for (Cardinal i = 0; i < cw->composite.num_children; i++)
      walk_tree(cw->composite.children[i], visit);
  }
  if (XtIsWidget(w) && XtIsRealized(w))
    visit(w);
}

void make_kids_busy(Widget w)
{
  walk_tree(w, add_busy_node);
}

void remove_busy_kids(Widget w)
{
  walk_tree(w, remove_busy_node);
}

} // namespace

void QN_FRAME_BUSY(Widget shell, int flag)
{
  if (shell == nullptr) {
    eprintf("QN_FRAME_BUSY() - NULL shell passed.\n");
    return;
  }
  if (!XtIsWidget(shell)) {
    eprintf("Non-shell passed to QN_FRAME_BUSY()\n");
    return;
  }
  if (!XtIsShell(shell)) {
    eprintf("QN_FRAME_BUSY() - %s - ", XtName(shell));
    eprintf("Widget must be a shellWidgetClass.\n");
    return;
  }
  if (!XtIsRealized(shell)) {
    dprintf("Trying to make '%s' busy before it has a window.\n", XtName(shell));
    dprintf("Ignoring request.\n");
    return;
  }
  const bool want = flag == 1;
  if (want == (is_busy(shell) != 0))
    return;
  Display *d = XtDisplay(shell);
  if (want) {
    XDefineCursor(d, XtWindow(shell), watch_cursor(&Frame_cursor, d));
    make_kids_busy(shell);
  } else {
    remove_busy_kids(shell);
    XUndefineCursor(d, XtWindow(shell));
  }
  XFlush(d);
}

void QN_CURSOR_BUSY(Widget shell, int flag)
{
  if (shell == nullptr || !XtIsWidget(shell) || !XtIsRealized(shell))
    return;
  Display *d = XtDisplay(shell);
  if (flag)
    XDefineCursor(d, XtWindow(shell), watch_cursor(&Only_cursor, d));
  else
    XUndefineCursor(d, XtWindow(shell));
  XFlush(d);
}

int is_busy(Widget w)
{
  return w != nullptr && Busy_index.count(w) != 0 ? 1 : 0;
}
