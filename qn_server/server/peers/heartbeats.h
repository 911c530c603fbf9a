#ifndef QN_SERVER_HEARTBEATS_H
#define QN_SERVER_HEARTBEATS_H

// Silent clients: each connection's last request, and the end of a
// subscribed client that stays silent past the client time-out.

// The client time-out in seconds (-1: none), set by main.
extern int clientTimeout;

// The connection's request came now.
void heartbeat(int sock);
// At most once per sweep: the action for each subscribed client silent past
// the time-out.
void check_for_heartbeats(void (*action)(int, const char *));
// The silent clients are ended and the web sessions that ran out lapse.
void check_active_connections();
// The wait of one loop pass, shortened so that a subscribed client that
// falls silent is cut within one sweep of its limit even on an idle server.
int silence_wait(int timeout);

#endif
