#ifndef STARTUP_WINDOW_H
#define STARTUP_WINDOW_H

// The start-up window: shown while a GUI program connects, starts its agent
// and builds its windows, with one status line that start-up rewrites step by
// step. Start-up runs before the event loop, so each new status is drawn at
// once. Its callers pop it down when start-up is complete and up again for
// the longer steps of a database switch.

#include <X11/Intrinsic.h>

typedef struct _startup_w1_ {
  Widget w1;          // the application shell
  Widget c1;          // "StartupForm"
  Widget logo;        // not used
  Widget msg1;        // the top logo
  Widget msg2;        // the bottom logo
  Widget msg3;        // not used
  Widget left_footer; // "StartupInfo", the status line
} startup_w1_objects;

// The program's start-up window, NULL until made.
extern startup_w1_objects *Startup_w1;

// Builds and shows the window on the display ("Starting <name>...", at
// 320x145+400+200); its record (the caller frees it with the window).
startup_w1_objects *startup_w1_objects_initialize(Display *display, const char *app_name, const char *app_class);
// Shows the message on the status line at once; a null record does nothing.
void set_startup_status(startup_w1_objects *record, const char *message);
// Puts the message on the status line without waiting for it to be
// drawn: for a message that the next one follows at once, or the last
// before the window goes down.
void note_startup_status(startup_w1_objects *record, const char *message);
// The window manager's close of the window: the program ends with status 0.
void StartupExit(Widget w, XtPointer client_data, XtPointer call_data);

#endif
