#ifndef QN_LM_HEARTBEATS_H
#define QN_LM_HEARTBEATS_H

// Heartbeat times of the login manager's connections and the idle check.

// The connection's request came now.
void heartbeat(int sock);
// Idle connections are cut only when a client time-out is set; monitors,
// central servers (with a listed claim) and connections outside any group
// are never cut.
void check_for_heartbeats(int (*close_fn)(int, const char *));

#endif
