#ifndef MENU_ITEMS_H
#define MENU_ITEMS_H

// The pull-downs and entries of the program's menu bars, built one way for
// every window that has them.

#include <Xm/Xm.h>

// A pull-down and its cascade button on a menu bar (or in a pull-down);
// mnemonic 0 for none.
Widget add_pulldown(Widget parent, const char *cascade_name, const char *pulldown_name, char mnemonic,
                    Widget *cascade, Arg *pulldown_args = nullptr, Cardinal num_args = 0, bool managed = true);
// A new empty pull-down as the cascade's submenu (the cascade managed) in
// place of the old one (may be null), which is destroyed; the new one.
Widget replace_pulldown(Widget parent, const char *pulldown_name, Widget cascade, Widget old_pulldown);
// A menu entry: a push button (or a toggle) with its label (NULL: the
// resources' or the name), mnemonic (0 for none), accelerator (NULL for none)
// and its callback (activate, or value changed for a toggle).
Widget menu_entry(Widget menu, WidgetClass kind, const char *name, char mnemonic, const char *accelerator,
                  const char *accelerator_text, XtCallbackProc callback, XtPointer client_data = nullptr,
                  const char *label = nullptr, bool managed = true);

#endif
