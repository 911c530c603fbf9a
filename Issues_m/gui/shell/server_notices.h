#ifndef SERVER_NOTICES_H
#define SERVER_NOTICES_H

// The server's notices on the program's second connection (the server's
// notice process): single bytes that end the program, ask for a heartbeat,
// open a new-issue window or an issue another program asked for, or say that
// the issue list changed. Each action runs from a timer Min_timeout ms
// later, never from inside the input callback; a list refresh may wait
// (held_refresh.h).

#include <X11/Intrinsic.h>

void connect_oob();
void disconnect_oob();
// The input callback on the notice socket (client data: the socket).
void get_oob(XtPointer client_data, int *source, XtInputId *id);
// The timer that refreshes the issue list and the report filter's items
// (the program's list refresh, held_refresh.h).
void refresh_main_list(XtPointer client_data, XtIntervalId *id);

#endif
