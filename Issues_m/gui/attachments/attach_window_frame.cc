// The frame the attachment windows share.
#include "attach_window_frame.h"

#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "gui_client.h"

namespace {

// The toolkit's creation calls take names as plain char * though they only read them; the cast
// lets literals and const parameters through, so nothing may write to the result.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

} // namespace

// The form comes back unmanaged, so the caller can add its contents below the menu bar before
// managing it. The cancel routine is hooked to both the window manager's close and the menu item
// with null client data, so it must find its window by other means; only destroyed receives
// destroyed_data.
attach_window_frame make_attach_window_frame(Widget parent, const char *title, const char *form_name,
                                             const char *pulldown_name, XtCallbackProc cancel,
                                             XtCallbackProc destroyed, XtPointer destroyed_data)
{
  attach_window_frame f{};
  // With XmDO_NOTHING a close request leaves the shell intact for cancel to handle; the default
  // response would destroy it.
  f.shell = XtVaCreatePopupShell(App_name != nullptr ? App_name : "Issues", transientShellWidgetClass, parent,
                                 XmNtitle, title, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(f.shell), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(f.shell, delete_window, cancel, nullptr);
  XtAddCallback(f.shell, XmNdestroyCallback, destroyed, destroyed_data);
  f.form = XtVaCreateWidget(form_name, xmFormWidgetClass, f.shell, XmNautoUnmanage, False, nullptr);

  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  f.menu_bar = XmCreateMenuBar(f.form, name_of("MenuBar"), args, n);
  Widget pulldown = XmCreatePulldownMenu(f.menu_bar, name_of(pulldown_name), nullptr, 0);
  // A gadget: the bar draws it in its own window, one window fewer to map
  // and expose each time the window comes up.
  XtVaCreateManagedWidget("File", xmCascadeButtonGadgetClass, f.menu_bar, XmNsubMenuId, pulldown, XmNmnemonic, 'F',
                          nullptr);
  // The item keeps its own copy of this string, so it is freed once the item exists. It is only
  // the text shown; XmNaccelerator makes the key work.
  XmString accel = XmStringCreateLocalized(name_of("Ctrl+x"));
  Widget cancel_item = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, pulldown, XmNmnemonic, 'X',
                                               XmNaccelerator, "Ctrl<Key>x", XmNacceleratorText, accel, nullptr);
  XmStringFree(accel);
  XtAddCallback(cancel_item, XmNactivateCallback, cancel, nullptr);
  XtManageChild(f.menu_bar);
  return f;
}
