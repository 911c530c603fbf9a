#ifndef WINDOW_FRAME_H
#define WINDOW_FRAME_H

// The frame that the program's own top-level windows (the filter windows and
// the report designer's windows) share: a shell of the program's name and
// class, shown only when asked for (XtPopup), whose close through the window
// manager runs the window's close routine; its main form, with the window's
// icon; a menu bar across the top of the form; the footer pair along the
// bottom and the button row with a separator above it.

#include <X11/Intrinsic.h>

#include "win_toolbox.h"

struct window_frame_spec {
  WidgetClass shell_class = nullptr;
  const char *title = nullptr;
  // Used for both the shell's name and class where the program has none
  // (null: the program's name and class as they are).
  const char *fallback_name = nullptr;
  // What the window sets on its shell or its form besides the frame's own.
  const Arg *shell_args = nullptr;
  Cardinal num_shell_args = 0;
  const char *form_name = nullptr;
  const Arg *form_args = nullptr;
  Cardinal num_form_args = 0;
  // The picture of the icon window, drawn in the form's colours; null: no
  // icon window.
  Pixmap (*icon)(Widget form) = nullptr;
  const char *menu_bar_name = nullptr;
  XtCallbackProc closed = nullptr;
};

struct window_frame {
  Widget shell;
  // Created unmanaged: the window manages it when its contents are in.
  Widget form;
  // Created unmanaged: the window fills it, then manages it.
  Widget menu_bar;
};

window_frame make_window_frame(Widget parent, const window_frame_spec &spec);

// Two empty labels at the bottom corners of the form, inset by 5, kept as
// the form's footer pair (QnSetLeftFooter, QnSetRightFooter) for as long as
// the form lives.
window_t *make_window_footers(Widget form, const char *left_name, const char *right_name);

// An unmanaged row of equal buttons, 30 high, above the footer, inset from
// the form's sides by inset (0: the form's spacing); the caller adds its
// buttons and manages it.
Widget make_window_button_row(Widget form, const char *name, Widget footer, Dimension inset);
// A managed separator across the form, inset above the row.
Widget make_window_separator(Widget form, Widget row, Dimension inset);

// The cascade of a menu of saved entries shown, and the entry that deletes
// them sensitive, exactly when there are any.
void show_saved_entries(Widget cascade, Widget remove, bool any);

#endif
