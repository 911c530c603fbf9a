// The pull-downs and entries of the program's menu bars.
#include "menu_items.h"

#include <Xm/CascadeB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

namespace {

// Builds menu bars out of Motif widgets. add_pulldown makes a pull-down with the cascade button
// that opens it, menu_entry puts a button or toggle into such a menu, and replace_pulldown swaps a
// new empty menu in behind an existing cascade. The cast below serves Motif calls that take a
// plain char pointer for text they do not change.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

} // namespace

Widget add_pulldown(Widget parent, const char *cascade_name, const char *pulldown_name, char mnemonic,
                    Widget *cascade, Arg *pulldown_args, Cardinal num_args, bool managed)
{
  // Created before its cascade, which takes the pull-down as its submenu resource.
  Widget pulldown = XmCreatePulldownMenu(parent, name_of(pulldown_name), pulldown_args, num_args);
  Arg args[2];
  XtSetArg(args[0], XmNsubMenuId, pulldown);
  XtSetArg(args[1], XmNmnemonic, static_cast<KeySym>(mnemonic));
  *cascade = XmCreateCascadeButton(parent, name_of(cascade_name), args, 2);
  if (managed)
    XtManageChild(*cascade);
  return pulldown;
}

Widget replace_pulldown(Widget parent, const char *pulldown_name, Widget cascade, Widget old_pulldown)
{
  Widget menu = XmCreatePulldownMenu(parent, name_of(pulldown_name), nullptr, 0);
  // The cascade is pointed at the new menu before the old one is destroyed, so it does not refer
  // to a dead widget.
  XtVaSetValues(cascade, XmNsubMenuId, menu, nullptr);
  XtManageChild(cascade);
  if (old_pulldown != nullptr)
    XtDestroyWidget(old_pulldown);
  return menu;
}

Widget menu_entry(Widget menu, WidgetClass kind, const char *name, char mnemonic, const char *accelerator,
                  const char *accelerator_text, XtCallbackProc callback, XtPointer client_data, const char *label,
                  bool managed)
{
  // Only what the caller gave is set, at most four of the six slots; a resource left out keeps its
  // value from the resource files or its default.
  Arg args[6];
  Cardinal n = 0;
  XmString label_text = nullptr, accel_text = nullptr;
  if (mnemonic != 0)
    XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(mnemonic)), n++;
  // An accelerator and its display text go together: the text is used whenever the accelerator is
  // given.
  if (accelerator != nullptr) {
    XtSetArg(args[n], XmNaccelerator, accelerator), n++;
    accel_text = XmStringCreateLocalized(name_of(accelerator_text));
    XtSetArg(args[n], XmNacceleratorText, accel_text), n++;
  }
  if (label != nullptr) {
    label_text = XmStringCreateLocalized(name_of(label));
    XtSetArg(args[n], XmNlabelString, label_text), n++;
  }
  Widget w = XtCreateWidget(name, kind, menu, args, n);
  // The widget keeps its own copy of a compound string, so both strings are released once it
  // exists.
  if (label_text != nullptr)
    XmStringFree(label_text);
  if (accel_text != nullptr)
    XmStringFree(accel_text);
  // A toggle reports through value-changed, a push button through activate; the wrong name would
  // leave the callback uncalled.
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  client_data);
  if (managed)
    XtManageChild(w);
  return w;
}
