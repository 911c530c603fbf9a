#ifndef QN_SERVER_LOOP_H
#define QN_SERVER_LOOP_H

// The central server's side of the serving loop.

#include <ctime>

// Serves until the loop cannot go on: SERVER_EXIT_SELECT or
// SERVER_EXIT_ACCEPTOR.
int serve_clients();
void heartbeat_lm(time_t now);
void notify_clients();
void wait_for_children();

#endif
