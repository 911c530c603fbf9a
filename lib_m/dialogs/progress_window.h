#ifndef PROGRESS_WINDOW_H
#define PROGRESS_WINDOW_H

// The progress window "Status": shown while a long operation walks over many
// items, with a message line, a count "<value> of <high>" and a Stop button.
// Stop (or the window manager's close) hides the window and raises the stop
// flag (terminate_operation); the operation reads and clears the flag
// itself. One window, built on first use under the main window and kept; the
// range stays until it is set again.

#include <X11/Intrinsic.h>

typedef struct {
  Widget shell;   // "Status"
  Widget c1;      // "StatusForm", full-application modal
  Widget action;  // not used
  Widget count;   // "WalkerCount"
  Widget info;    // "WalkerInfo", the message line
  Widget l_pilbo; // "Pilbo", the icon (NULL when its picture could not be made)
  Widget b_stop;  // "Stop"
} walker_p1_objects;

// NULL until built.
extern walker_p1_objects *Walker_p1;

// Builds the window when needed and shows it.
void walker_up();
// Builds the window when needed and hides it.
void walker_down();
void walker_msg(const char *text);
// Records the range; only the high end is shown.
void walker_guage_range(int low, int high);
// Shows "<value> of <high>", or one blank while the high end is 0.
void walker_guage_value(int value);
// Stop and the window manager's close.
void WalkerCancel(Widget w, XtPointer client_data, XtPointer call_data);
// Builds the window (hidden); its record, also kept in Walker_p1.
walker_p1_objects *build_walker();

#endif
