#ifndef WINDOW_DROPS_H
#define WINDOW_DROPS_H

// Windows that go with a connection, a group or a database left: popped
// down at once and destroyed from a 0-ms timer, outside the callback that
// drops them.

#include <X11/Intrinsic.h>

// A 0-ms timer callback: destroys the widget (client data).
void destroy_it(XtPointer client_data, XtIntervalId *id);
// The Time Entry and Time Range dialogs, bound to the fields of the group
// or database left, when they exist: popped down, destroyed from a 0-ms
// timer and forgotten, so that the next opening builds them again.
void drop_time_dialogs();

#endif
