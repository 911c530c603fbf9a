#ifndef HELD_REFRESH_H
#define HELD_REFRESH_H

// The refresh of the issue list that the server's notice of a changed list
// asks for. It runs from a timer Min_timeout ms later, never from inside the
// notice's input callback. It waits while the main window is busy, and while
// an issue is being created or modified when updates are held back during
// edits; oob_refresh then starts it.

#include <X11/Intrinsic.h>

// What a refresh does: the start-up installs the program's (server
// notices' refresh_main_list); until then a refresh does nothing.
void set_list_refresh(XtTimerCallbackProc refresh);
// 1: hold list refreshes back while an issue is being edited.
void set_ignore_oob(int flag);
// The list changed: the refresh is started, or held back.
void list_changed();
// Starts a refresh that was held back.
void oob_refresh();
// Runs proc with its client data from a timer Min_timeout ms later.
void after_min_timeout(XtTimerCallbackProc proc, XtPointer client_data);

#endif
