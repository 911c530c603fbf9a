#ifndef ATTACH_WINDOW_FRAME_H
#define ATTACH_WINDOW_FRAME_H

// The frame the attachment windows share: a transient shell of the program's
// name with its title, closed through the window manager by the cancel
// routine, told of its destruction; its form; and a menu bar across the top
// whose File menu holds Cancel (Ctrl+x).

#include <X11/Intrinsic.h>

struct attach_window_frame {
  Widget shell;
  Widget form;
  Widget menu_bar;
};

attach_window_frame make_attach_window_frame(Widget parent, const char *title, const char *form_name,
                                             const char *pulldown_name, XtCallbackProc cancel,
                                             XtCallbackProc destroyed, XtPointer destroyed_data);

#endif
