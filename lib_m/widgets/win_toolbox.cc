// The toolbox: user data, geometry, labels and titles, footers, showing
// windows, focus, menus, children, scroll bars, the icon window, and the
// recorded main window.
#include "win_toolbox.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/ShellP.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app_context.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "toolbox_strings.h"
#include "x_error_trap.h"

// Wraps the Xt and Motif calls the program needs for labels, titles, footers, geometry, window
// display, menus and icons. Most functions are independent of each other and act on the widget
// given. Ownership of transient shells is the part with state: QnSetOwner records each shell in
// Owned_shells, and give_back moves the shells to the main window when their owner closes or is
// destroyed. QnInitWinToolbox records that main window, so it must run before a call that relies
// on it as the default owner.
char *icon_dir = nullptr;

namespace {

// Null until QnInitWinToolbox runs. It stands in for a missing owner in QnSetOwner and is where
// give_back finds the new owner.
Widget Main_win = nullptr;

void set_footer(Widget w, const char *text, bool right)
{
  if (w == nullptr)
    return;
  // The user data is cast without a check, so a widget given a footer text must carry a window_t
  // there or nothing. QnSetIntData uses the same slot for an int cell, so one widget cannot serve
  // both.
  window_t *footers = static_cast<window_t *>(QnGetUserData(w));
  if (footers == nullptr)
    return;
  Widget label = right ? footers->right_footer : footers->left_footer;
  if (label != nullptr)
    QnSetString(label, text);
}

Dimension get_dimension(Widget w, const char *name)
{
  // Xt writes as many bytes as the resource holds, so the variable's type must match the resource.
  // This helper is for Dimension resources and get_position for Position ones.
  Dimension value = 0;
  XtVaGetValues(w, name, &value, nullptr);
  return value;
}

Position get_position(Widget w, const char *name)
{
  Position value = 0;
  XtVaGetValues(w, name, &value, nullptr);
  return value;
}

// A shell is its own answer; the result is null when w is null or has no shell above it.
Widget shell_above(Widget w)
{
  while (w != nullptr && !XtIsShell(w))
    w = XtParent(w);
  return w;
}

// Shells given an owner by QnSetOwner, and that owner.
struct owned_shell_t {
  Widget shell;
  Widget owner;
};
// Holds at most one entry for a shell: QnSetOwner updates the owner of a shell it already knows.
std::vector<owned_shell_t> Owned_shells;

// Drops the entry of a destroyed shell, so that give_back does not reach a widget that is gone.
void owned_shell_gone(Widget shell, XtPointer, XtPointer)
{
  Owned_shells.erase(std::remove_if(Owned_shells.begin(), Owned_shells.end(),
                                    [&](const owned_shell_t &o) { return o.shell == shell; }),
                     Owned_shells.end());
}

// An owner closes or goes: its shells go back to the main window, so that
// none keeps a widget that is gone, and one that shows stays up (the window
// manager takes a transient window away with its owner): it is taken down
// and shown again under its new owner.
void give_back(Widget owner, XtPointer, XtPointer)
{
  // There is no heir when no main window is recorded or when the main window's own shell is the
  // one closing.
  Widget heir = shell_above(Main_win);
  if (heir == owner)
    heir = nullptr;
  for (owned_shell_t &o : Owned_shells) {
    if (o.owner != owner)
      continue;
    o.owner = heir;
    // A shell already being destroyed gets its record changed but is not touched itself.
    if (o.shell->core.being_destroyed)
      continue;
    // This is read before the popdown, which clears the flag.
    const bool shown = reinterpret_cast<ShellWidget>(o.shell)->shell.popped_up;
    if (shown)
      XtPopdown(o.shell);
    XtVaSetValues(o.shell, XmNtransientFor, heir, nullptr);
    // Without an heir a shell that was showing stays down.
    if (shown && heir != nullptr)
      XtPopup(o.shell, XtGrabNone);
  }
}

} // namespace

// ---- user data and geometry

XtPointer QnGetUserData(Widget w)
{
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return data;
}

void QnSetUserData(Widget w, XtPointer data)
{
  XtVaSetValues(w, XmNuserData, data, nullptr);
}

int QnGetIntData(Widget w)
{
  int *cell = static_cast<int *>(QnGetUserData(w));
  return cell != nullptr ? *cell : 0;
}

void QnSetIntData(Widget w, int value)
{
  // The first set allocates the cell and stores its address as user data. Later sets write into
  // the same cell, so the address does not change. QnGetIntData reads 0 as long as there is no
  // cell.
  int *cell = static_cast<int *>(QnGetUserData(w));
  if (cell == nullptr) {
    cell = static_cast<int *>(qn_malloc(sizeof(int)));
    QnSetUserData(w, cell);
  }
  *cell = value;
}

void QnPrintUserData(Widget w)
{
  printf("User data: %x (hex)\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(QnGetUserData(w))));
}

Dimension QnGetHeight(Widget w)
{
  return get_dimension(w, XmNheight);
}

void QnSetHeight(Widget w, Dimension height)
{
  XtVaSetValues(w, XmNheight, height, nullptr);
}

Dimension QnGetWidth(Widget w)
{
  return get_dimension(w, XmNwidth);
}

void QnSetWidth(Widget w, Dimension width)
{
  XtVaSetValues(w, XmNwidth, width, nullptr);
}

void QnSetListWidth(Widget w, Dimension width)
{
  QnSetWidth(w, width);
}

Position QnGetX(Widget w)
{
  return get_position(w, XmNx);
}

void QnSetX(Widget w, Position x)
{
  XtVaSetValues(w, XmNx, x, nullptr);
}

Position QnGetY(Widget w)
{
  return get_position(w, XmNy);
}

void QnSetY(Widget w, Position y)
{
  XtVaSetValues(w, XmNy, y, nullptr);
}

void QnSetXY(Widget w, Position x, Position y)
{
  XtVaSetValues(w, XmNx, x, XmNy, y, nullptr);
}

void QnGetXY(Widget w, Position *x, Position *y)
{
  XtVaGetValues(w, XmNx, x, XmNy, y, nullptr);
}

// ---- labels, strings, titles

void QnSetString(Widget w, const char *text)
{
  const char *t = text != nullptr ? text : "";
  // The test covers subclasses of the label, such as push buttons. Gadgets are not widgets to
  // XtIsWidget, so a label gadget ends in the message at the bottom.
  if (w != nullptr && XtIsWidget(w) && XmIsLabel(w)) {
    XmString s = qn_xmstring(t);
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    // The widget keeps its own copy of a compound string, so this one is freed straight after the
    // set.
    XmStringFree(s);
  } else if (w != nullptr && XtIsWidget(w) && XmIsTextField(w)) {
    XmTextFieldSetString(w, const_cast<char *>(t));
    // The cursor goes to the end first, which may scroll a long text. Showing position 0
    // afterwards brings the start back into view while the cursor stays at the end.
    XmTextFieldSetInsertionPosition(w, XmTextFieldGetLastPosition(w));
    XmTextFieldShowPosition(w, 0);
  } else if (w != nullptr && XtIsWidget(w) && XmIsText(w)) {
    XmTextSetString(w, const_cast<char *>(t));
  } else {
    printf("Bad widget '%s' passed to QnSetString\n", w != nullptr ? XtName(w) : "(null)");
  }
}

void QnSetLabelString(Widget w, const char *text)
{
  QnSetString(w, text);
}

Boolean QnLabelShows(Widget w, XmString s)
{
  XmString now = nullptr;
  // Motif returns a copy of the label string, which has to be freed here; s remains the caller's.
  XtVaGetValues(w, XmNlabelString, &now, nullptr);
  const bool same = now != nullptr && XmStringCompare(now, s);
  if (now != nullptr)
    XmStringFree(now);
  return same ? True : False;
}

void QnSetLabelStringIfChanged(Widget w, const char *text)
{
  // Anything but a label takes the plain path, which also handles text widgets and reports the
  // rest.
  if (w == nullptr || !XtIsWidget(w) || !XmIsLabel(w)) {
    QnSetLabelString(w, text);
    return;
  }
  XmString s = qn_xmstring(text != nullptr ? text : "");
  // An equal label is left alone, which spares the widget a new layout and redraw.
  if (!QnLabelShows(w, s))
    XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

void QnSetVersion(Widget w, const char *text)
{
  QnSetString(w, text);
}

void QnSetStringFont(Widget w, const char *text, const char *tag)
{
  XmString s = XmStringCreateLtoR(const_cast<char *>(text != nullptr ? text : ""),
                                  const_cast<char *>(tag != nullptr ? tag : XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

Boolean QnGetStringFont(Widget w, const char *tag, char **text)
{
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  // Only segments with the asked tag count. A label made with another tag gives an empty *text and
  // False. In both cases *text is a fresh qn_strdup copy for the caller to release.
  char *got = s != nullptr ? qn_xmstring_text(s, tag != nullptr ? tag : XmFONTLIST_DEFAULT_TAG) : nullptr;
  if (s != nullptr)
    XmStringFree(s);
  *text = qn_strdup(got != nullptr ? got : "");
  const Boolean ok = got != nullptr ? True : False;
  XtFree(got);
  return ok;
}

char *QnGetLabelString(Widget w)
{
  if (w == nullptr || !XtIsWidget(w)) {
    eprintf("QN_GET_MENU_STRING - Non widget passed.\n");
    return qn_strdup("");
  }
  char *text = nullptr;
  // A failed conversion is only reported: text already points to an empty string, so the caller
  // still gets one.
  if (!QnGetStringFont(w, XmFONTLIST_DEFAULT_TAG, &text)) {
    eprintf("QnGetLabelString - Unable to convert label for %s.\n", XtName(w));
  }
  return text;
}

char *QnGetString(Widget w)
{
  // A null or non-widget argument gives NULL, while a widget of an unsupported class gives an
  // empty string, so a caller must be ready for both.
  if (w == nullptr) {
    eprintf("QnGetPanelValueStr() - Null widget passed.\n");
    return nullptr;
  }
  if (!XtIsWidget(w)) {
    eprintf("QnGetPanelValueStr() - Non-widget passed.\n");
    return nullptr;
  }
  if (XmIsText(w) || XmIsTextField(w))
    return QnTextGetString(w);
  if (XmIsLabel(w))
    return QnGetLabelString(w);
  eprintf("QnGetPanelValueStr() - Invalid widget - %s\n", XtName(w));
  return qn_strdup("");
}

void QnSetAcceleratorText(Widget w, const char *text)
{
  XmString s = qn_xmstring(text != nullptr ? text : "");
  XtVaSetValues(w, XmNacceleratorText, s, nullptr);
  XmStringFree(s);
}

void QnSetTitle(Widget shell, const char *text)
{
  const char *title = text != nullptr ? text : "";
  // A title the shell already has is not set again: the window's name
  // property would be rewritten, and the change reported back, for nothing.
  char *now = nullptr;
  XtVaGetValues(shell, XmNtitle, &now, nullptr);
  // now points at the shell's own string, so it is not freed.
  if (now == nullptr || strcmp(now, title) != 0)
    XtVaSetValues(shell, XmNtitle, title, nullptr);
}

// ---- footers

void QnSetLeftFooter(Widget w, const char *text)
{
  set_footer(w, text, false);
}

void QnSetRightFooter(Widget w, const char *text)
{
  set_footer(w, text, true);
}

// ---- windows, focus, menus, children, scroll bars

void QnShowItem(Widget w)
{
  if (w == nullptr)
    return;
  // The dialog shell is itself a kind of transient shell, so it must be tested before the general
  // branch, which would not manage its child.
  if (XmIsDialogShell(w)) {
    WidgetList kids = nullptr;
    if (QnGetKids(w, &kids) > 0)
      XtManageChild(kids[0]);
    // Managing the child normally pops the dialog up already. This call covers a child that was
    // managed before, for which XtManageChild does nothing.
    XtPopup(w, XtGrabNone);
    // Before it is realized a shell has no window to raise.
    if (XtIsRealized(w))
      XRaiseWindow(XtDisplay(w), XtWindow(w));
  } else if (XtIsApplicationShell(w) || XtIsTopLevelShell(w) || XtIsTransientShell(w)) {
    XtPopup(w, XtGrabNone);
    // A window the user iconified opens again.
    XtVaSetValues(w, XmNiconic, False, nullptr);
    if (XtIsRealized(w))
      XRaiseWindow(XtDisplay(w), XtWindow(w));
  } else {
    XtManageChild(w);
  }
}

void QnSetOwner(Widget shell, Widget owner)
{
  if (shell == nullptr || !XtIsTransientShell(shell))
    return;
  // Any widget may be named as owner: its shell is what counts. A null owner means the main
  // window.
  Widget to = shell_above(owner != nullptr ? owner : Main_win);
  if (to == nullptr || to == shell)
    return;
  Widget now = nullptr;
  XtVaGetValues(shell, XmNtransientFor, &now, nullptr);
  // A shell already under this owner is left as it is, without being taken down.
  if (now == to)
    return;
  if (XtIsRealized(shell)) {
    XWindowAttributes a;
    // A window on the screen is taken down before its owner changes. It is not shown again here,
    // so the caller has to do that, for instance with QnShowItem.
    if (XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) != 0 && a.map_state != IsUnmapped)
      XtPopdown(shell);
  }
  XtVaSetValues(shell, XmNtransientFor, to, nullptr);

  auto known = std::find_if(Owned_shells.begin(), Owned_shells.end(),
                            [&](const owned_shell_t &o) { return o.shell == shell; });
  if (known == Owned_shells.end()) {
    Owned_shells.push_back({shell, to});
    // This is added only with the first entry, so later changes of owner do not pile up callbacks
    // on the shell.
    XtAddCallback(shell, XmNdestroyCallback, owned_shell_gone, nullptr);
  } else {
    known->owner = to;
  }
  // One callback of each per owner, however often it owns a shell.
  if (to == shell_above(Main_win))
    return;
  // Removing a callback that is not there does nothing, so the remove and add pair leaves one
  // callback both the first time and later. An owner of three shells thus runs give_back once, and
  // that call handles all three.
  XtRemoveCallback(to, XmNdestroyCallback, give_back, nullptr);
  XtAddCallback(to, XmNdestroyCallback, give_back, nullptr);
  XtRemoveCallback(to, XmNpopdownCallback, give_back, nullptr);
  XtAddCallback(to, XmNpopdownCallback, give_back, nullptr);
}

void QnSetFocus(Widget w)
{
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  // The cursor goes to the end of a field so that typing continues its text.
  if (XtIsWidget(w) && XmIsTextField(w))
    XmTextFieldSetInsertionPosition(w, XmTextFieldGetLastPosition(w));
}

Widget QnCreateMenuItem(Widget menu, const char *name, XtCallbackProc callback, XtPointer client_data)
{
  Widget item = XmCreatePushButton(menu, const_cast<char *>(name), nullptr, 0);
  // A null callback makes an item that does nothing when activated.
  if (callback != nullptr)
    XtAddCallback(item, XmNactivateCallback, callback, client_data);
  XtManageChild(item);
  return item;
}

int QnGetKids(Widget w, WidgetList *kids)
{
  if (w != nullptr && XtIsComposite(w)) {
    // The record holds them; a resource query would look both names up.
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    *kids = c->composite.children;
    return static_cast<int>(c->composite.num_children);
  }
  // A widget without these resources leaves both variables untouched, so it reports 0 children and
  // a null list.
  Cardinal count = 0;
  WidgetList list = nullptr;
  XtVaGetValues(w, XmNnumChildren, &count, XmNchildren, &list, nullptr);
  *kids = list;
  return static_cast<int>(count);
}

void QnSetRcInsensitive(Widget rc, Boolean insensitive)
{
  WidgetList kids = nullptr;
  int n = QnGetKids(rc, &kids);
  // The flag is inverted for Xt: insensitive True sets each child's sensitivity to False. The
  // container's own setting is not changed.
  for (int i = 0; i < n; i++)
    XtSetSensitive(kids[i], insensitive ? False : True);
}

void QnAttachCounter(Widget w, XtCallbackProc callback)
{
  WidgetClass cls = XtClass(w);
  // These tests compare the exact class, so a subclass of a text widget or label goes on to the
  // steps below.
  if (cls == xmTextFieldWidgetClass || cls == xmTextWidgetClass) {
    XtAddCallback(w, XmNvalueChangedCallback, callback, nullptr);
    return;
  }
  if (cls == xmLabelWidgetClass || cls == xmLabelGadgetClass)
    return;
  if (XmIsList(w)) {
    // Motif calls this list only under the extended selection policy, so a list with another
    // policy never reaches the callback.
    XtAddCallback(w, XmNextendedSelectionCallback, callback, nullptr);
    return;
  }
  // What is left is treated as a container such as a toggle box, and its direct children get the
  // callback.
  WidgetList kids = nullptr;
  int n = QnGetKids(w, &kids);
  for (int i = 0; i < n; i++)
    // A child without the list (a label among toggles) has nothing to report.
    if (XtHasCallbacks(kids[i], XmNvalueChangedCallback) != XtCallbackNoList)
      XtAddCallback(kids[i], XmNvalueChangedCallback, callback, nullptr);
}

void QnGetScrollBars(Widget scrolled_window, Widget *horizontal, Widget *vertical)
{
  XtVaGetValues(scrolled_window, XmNhorizontalScrollBar, horizontal, XmNverticalScrollBar, vertical, nullptr);
}

void QnScrollBarSetValues(Widget bar, int value, int slider_size, int increment, int page_increment, Boolean notify)
{
  XmScrollBarSetValues(bar, value, slider_size, increment, page_increment, notify);
}

void QnScrollBarGetValues(Widget bar, int *minimum, int *slider_size, int *increment, int *page_increment)
{
  // The slider's current value is not among the four numbers returned.
  XtVaGetValues(bar, XmNminimum, minimum, XmNsliderSize, slider_size, XmNincrement, increment, XmNpageIncrement,
                page_increment, nullptr);
}

void QnCreateIconWindow(Widget shell, Pixmap pixmap)
{
  Display *d = XtDisplay(shell);
  Window icon = 0;
  XtVaGetValues(shell, XmNiconWindow, &icon, nullptr);
  // The icon window is made once for a shell. Later calls find it and only change its picture.
  if (icon == 0) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, pixmap_depth = 0;
    bool have_geometry = false;
    // Neither value names a real pixmap, and asking the server for its geometry would raise an X
    // error.
    if (pixmap != 0 && pixmap != XmUNSPECIFIED_PIXMAP) {
      XErrorTrap trap(d);
      have_geometry = XGetGeometry(d, pixmap, &root, &x, &y, &width, &height, &border, &pixmap_depth) != 0 &&
                      !trap.failed();
    }
    if (!have_geometry) {
      eprintf("QnCreateIconWindow() - Unable to get geometry.\n");
      // Without a window the pixmap itself is given to the window manager as the icon.
      XtVaSetValues(shell, XmNiconPixmap, pixmap, nullptr);
      return;
    }
    {
      XErrorTrap trap(d);
      // The window gets the pixmap's size, so a 48 by 48 pixmap fills it exactly once instead of
      // being tiled or cut.
      icon = XCreateSimpleWindow(d, root, 0, 0, width, height, 0, 0, 0);
      // Xlib hands out a window id even when the server refuses the request, so the trap and not
      // the id tells whether it worked.
      if (trap.failed())
        icon = 0;
    }
    if (icon == 0) {
      eprintf("QnCreateIconWindow() - Unable to create window\n");
      XtVaSetValues(shell, XmNiconPixmap, pixmap, nullptr);
      return;
    }
    XtVaSetValues(shell, XmNiconWindow, icon, nullptr);
  }
  XSetWindowBackgroundPixmap(d, icon, pixmap);
  // A new background is not painted by itself. Clearing the window shows it at once, and the
  // server repaints it on later exposures.
  XClearWindow(d, icon);
}

// Does nothing, for places that need a callback procedure but no action.
void QnNullCb(Widget, XtPointer, XtPointer) {}

void QnQuit()
{
  exit(0);
}

// ---- start-up

void QnInitWinToolbox(Widget main_shell)
{
  // Both spellings run the same action, so translations may use either.
  static XtActionsRec actions[] = {
      {const_cast<char *>("quarn_cmd"), QnQuarnCmd},
      {const_cast<char *>("quarn-cmd"), QnQuarnCmd},
  };
  // The program's recorded context comes first, then the one of the main shell. With neither, the
  // actions are not added, but the main window is still recorded.
  XtAppContext ctx = get_app_context();
  if (ctx == nullptr && main_shell != nullptr)
    ctx = XtWidgetToApplicationContext(main_shell);
  if (ctx != nullptr)
    XtAppAddActions(ctx, actions, XtNumber(actions));
  Main_win = main_shell;
}

Widget QnMainWin()
{
  return Main_win;
}
