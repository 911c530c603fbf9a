#ifndef HEARTBEAT_H
#define HEARTBEAT_H

// The GUI's periodic heartbeat to the central server and its agent, so that
// an idle connection is known to be alive. A toolkit timer on the recorded
// application context (app_context.h) runs it between events.

#include <X11/Intrinsic.h>

// Milliseconds between two heartbeats: a third of the shortest client
// time-out a central server keeps (300 s, whatever License.conf asks), so
// that an idle program is never taken for a dead one, wherever its server
// runs and whatever its time-out is, even when a beat is held up.
enum { QN_HEARTBEAT_MS = 100000 };

// The pending heartbeat timer (0 = none).
extern XtIntervalId Timer_id;

// Arms the periodic heartbeat.
void enable_heartbeat();
// Removes the pending timer, if any.
void disable_heartbeat();
// One HEARTBEAT request (no answer) to the server and to the agent, each
// flushed; failures are reported. With rearm set and the server's send
// done, the next heartbeat is armed: a failed send to the server ends the
// periodic heartbeat, and one asked for without rearm adds no timer.
void send_heartbeat(int rearm);

#endif
