// Busy windows: the watch cursor and the masked input of a shell's tree.
#include "busy_cursor.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>
#include <Xm/Xm.h>
#include <Xm/CascadeBP.h>
#include <Xm/CascadeBGP.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qn_diag.h"
#include "qn_errors.h"

// The request and reply layouts, for queries whose replies are taken as
// they come.
#include <X11/Xlibint.h>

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

// The masks a window had before it was masked.
struct window_masks_t {
  long event_mask = 0;
  long prop_mask = 0;
  bool read = false;
};

// Masks the window of w, which held the masks before, and records it.
void add_busy_node(Widget w, const window_masks_t &before)
{
  ensure_head();
  if (Busy_index.count(w) != 0)
    return;
  XSetWindowAttributes masked{};
  masked.event_mask = before.event_mask & ~static_cast<long>(QN_BUSY_EVENTS);
  masked.do_not_propagate_mask = before.prop_mask & ~static_cast<long>(QN_BUSY_EVENTS);
  XChangeWindowAttributes(XtDisplay(w), XtWindow(w), CWEventMask | CWDontPropagate, &masked);

  auto *node = static_cast<busy_proc_t *>(qn_calloc(1, sizeof(busy_proc_t)));
  node->shell = w;
  node->event_mask = before.event_mask;
  node->prop_mask = before.prop_mask;
  node->prev = Busy_proc_tail;
  Busy_proc_tail->next = node;
  Busy_proc_tail = node;
  Busy_index[w] = node;
}

// The queries of one display sent and not yet answered: the widgets,
// their masks as the replies come, and the reader of the replies, which
// stays in place until all have come.
struct mask_queries_t {
  Display *dpy = nullptr;
  std::vector<Widget> widgets;
  std::vector<window_masks_t> masks;
  unsigned long first = 0;
  // A request sent after the queries, whose reply comes after theirs.
  unsigned long last = 0;
  bool answered = false;
  _XAsyncHandler handler{};
};

// The queries sent by QN_FRAMES_BUSY_BEGIN and not taken yet: one batch at
// most, since every call that sends one takes the one before first.
std::unique_ptr<mask_queries_t> Pending;

Bool take_attr_reply(Display *d, xReply *rep, char *buf, int len, XPointer data)
{
  auto *q = reinterpret_cast<mask_queries_t *>(data);
  const unsigned long seq = d->last_request_read;
  if (seq == q->last && rep->generic.type == X_Reply) {
    xGetInputFocusReply room;
    _XGetAsyncReply(d, reinterpret_cast<char *>(&room), rep, buf, len,
                    (SIZEOF(xGetInputFocusReply) - SIZEOF(xReply)) >> 2, True);
    q->answered = true;
    return True;
  }
  if (seq < q->first || seq - q->first >= q->masks.size())
    return False;
  // An error goes on to the program's error handler, as it would for a
  // single query; that window stays unmasked.
  if (rep->generic.type == X_Error)
    return False;
  xGetWindowAttributesReply room;
  const auto *r = reinterpret_cast<const xGetWindowAttributesReply *>(
      _XGetAsyncReply(d, reinterpret_cast<char *>(&room), rep, buf, len,
                      (SIZEOF(xGetWindowAttributesReply) - SIZEOF(xReply)) >> 2, True));
  window_masks_t &m = q->masks[seq - q->first];
  m.event_mask = static_cast<long>(r->yourEventMask);
  m.prop_mask = static_cast<long>(r->doNotPropagateMask);
  m.read = true;
  return True;
}

// Sends a query of this client's event mask and the do-not-propagate mask
// for every window, all at once, and flushes them: the replies are read
// later, in one wait (take_masks), instead of one round trip per window.
// (The protocol macros name the display dpy.)
void send_mask_queries(Display *dpy, std::vector<Widget> widgets)
{
  if (widgets.empty())
    return;
  auto q = std::make_unique<mask_queries_t>();
  q->dpy = dpy;
  q->widgets = std::move(widgets);
  q->masks.resize(q->widgets.size());
  LockDisplay(dpy);
  // In place before the first query can go out (a full buffer is sent
  // while the queries are added).
  q->first = NextRequest(dpy);
  q->handler.next = dpy->async_handlers;
  q->handler.handler = take_attr_reply;
  q->handler.data = reinterpret_cast<XPointer>(q.get());
  dpy->async_handlers = &q->handler;
  for (Widget w : q->widgets) {
    xResourceReq *req;
    GetResReq(GetWindowAttributes, XtWindow(w), req);
    (void)req;
  }
  {
    xReq *req;
    GetEmptyReq(GetInputFocus, req);
    (void)req;
    q->last = dpy->request;
  }
  UnlockDisplay(dpy);
  XFlush(dpy);
  Pending = std::move(q);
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
  // Read from the record: every busy window walks all its menus.
  if (XmIsCascadeButton(w))
    return CB_Submenu(w);
  if (XmIsCascadeButtonGadget(w))
    return CBG_Submenu(w);
  return nullptr;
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

// Sends the mask queries for the trees of the shells, all on one display.
void ask_kids_masks(Display *d, const std::vector<Widget> &shells)
{
  // The windows in the walks' order, each once and none masked already.
  std::vector<Widget> widgets;
  std::unordered_set<Widget> seen;
  for (Widget w : shells)
    walk_tree(w, [&](Widget k) {
      if (Busy_index.count(k) == 0 && seen.insert(k).second)
        widgets.push_back(k);
    });
  send_mask_queries(d, std::move(widgets));
}

// Waits for every sent query's reply and masks the windows that answered.
// With meanwhile, the replies may have come while the caller did other
// work: what came is read first and the display is waited for only when
// something is missing.
void take_masks(bool meanwhile = false)
{
  if (Pending == nullptr)
    return;
  const std::unique_ptr<mask_queries_t> q = std::move(Pending);
  Display *dpy = q->dpy;
  // The replies the display sent meanwhile are read without a wait; only
  // when the last has not come yet is the display waited for.
  if (meanwhile)
    XEventsQueued(dpy, QueuedAfterReading);
  if (!q->answered)
    XSync(dpy, False);
  LockDisplay(dpy);
  DeqAsyncHandler(dpy, &q->handler);
  UnlockDisplay(dpy);
  for (size_t i = 0; i < q->widgets.size(); i++)
    if (q->masks[i].read)
      add_busy_node(q->widgets[i], q->masks[i]);
  XFlush(dpy);
}

void remove_busy_kids(Widget w)
{
  walk_tree(w, remove_busy_node);
}

// Whether the shell can be made busy or free: the refusals are written
// here.
bool frame_usable(Widget shell)
{
  if (shell == nullptr) {
    eprintf("QN_FRAME_BUSY() - NULL shell passed.\n");
    return false;
  }
  if (!XtIsWidget(shell)) {
    eprintf("Non-shell passed to QN_FRAME_BUSY()\n");
    return false;
  }
  if (!XtIsShell(shell)) {
    eprintf("QN_FRAME_BUSY() - %s - ", XtName(shell));
    eprintf("Widget must be a shellWidgetClass.\n");
    return false;
  }
  if (!XtIsRealized(shell)) {
    dprintf("Trying to make '%s' busy before it has a window.\n", XtName(shell));
    dprintf("Ignoring request.\n");
    return false;
  }
  return true;
}

// Busy (want) or free the shells not so already; made busy, their masks
// are only asked here.
void change_frames(const Widget *shells, int count, bool want)
{
  take_masks();
  std::vector<Widget> todo;
  for (int i = 0; i < count; i++)
    if (frame_usable(shells[i]) && want != (is_busy(shells[i]) != 0) &&
        std::find(todo.begin(), todo.end(), shells[i]) == todo.end())
      todo.push_back(shells[i]);
  if (todo.empty())
    return;
  // A program has one display.
  Display *d = XtDisplay(todo.front());
  if (want) {
    for (Widget w : todo)
      XDefineCursor(d, XtWindow(w), watch_cursor(&Frame_cursor, d));
    ask_kids_masks(d, todo);
  } else {
    for (Widget w : todo) {
      remove_busy_kids(w);
      XUndefineCursor(d, XtWindow(w));
    }
  }
  XFlush(d);
}

} // namespace

void QN_FRAME_BUSY(Widget shell, int flag)
{
  QN_FRAMES_BUSY(&shell, 1, flag);
}

void QN_FRAMES_BUSY(const Widget *shells, int count, int flag)
{
  change_frames(shells, count, flag == 1);
  take_masks();
}

void QN_FRAMES_BUSY_BEGIN(const Widget *shells, int count)
{
  change_frames(shells, count, true);
}

void QN_FRAMES_BUSY_FINISH()
{
  take_masks(true);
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
  take_masks();
  return w != nullptr && Busy_index.count(w) != 0 ? 1 : 0;
}
