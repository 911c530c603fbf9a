#ifndef CONNECTION_H
#define CONNECTION_H

// How the Issues program in remote mode lets go of its central server and
// takes it up again. Disconnect drops the connections and the secondary
// windows and leaves the main window up, greyed, with a Reconnect button;
// Reconnect asks the login manager for the server again and comes back
// through the database switch.

#include <X11/Intrinsic.h>

#include <ctime>

// The server's start time, taken at Disconnect for Reconnect to notice a
// restart.
extern time_t Server_instance;
// A reconnection is under way: further Reconnect presses do nothing.
extern int Reconnect_active;

// The Disconnect entry and the Reconnect button (client data unused).
void IssuesDisconnect(Widget w, XtPointer client_data, XtPointer call_data);
void IssuesReconnect(Widget w, XtPointer client_data, XtPointer call_data);

#endif
