#ifndef SERVER_NOTICES_H
#define SERVER_NOTICES_H

// The server's notices on the program's second connection (the server's
// notice process): single bytes that end the program, ask for a heartbeat,
// open a new-issue window or an issue another program asked for, or say that
// the issue list changed. Each action runs from a timer Min_timeout ms
// later, never from inside the input callback. A list refresh waits while
// the program is busy, and while an issue is being created or modified when
// updates are held back during edits; oob_refresh then starts it.

#include <X11/Intrinsic.h>

// 1: hold list refreshes back while an issue is being edited.
void set_ignore_oob(int flag);
void connect_oob();
void disconnect_oob();
// The input callback on the notice socket (client data: the socket).
void get_oob(XtPointer client_data, int *source, XtInputId *id);
// The timer that refreshes the issue list and the report filter's items.
void refresh_main_list(XtPointer client_data, XtIntervalId *id);
// Starts a refresh that was held back.
void oob_refresh();

#endif
