#ifndef QN_LM_LOOP_H
#define QN_LM_LOOP_H

// The login manager's side of the serving loop.

// A new connection table whose connections end through
// release_lm_connection.
void prepare_lm_connections();
// The end of a connection: its registrations, the socket, the monitor count,
// the monitors told, its client list and its claim, in that order. 0.
int release_lm_connection(int sock, const char *reason);
// The serving loop: returns 5 on a select failure, 6 on an exception on the
// listening socket.
int serve_lm_clients();

#endif
