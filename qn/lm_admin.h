#ifndef LM_ADMIN_H
#define LM_ADMIN_H

// The administration daemon's user requests: an administration tool's
// request on its socket becomes a request to the login manager or a user
// command with every value given, and the answer goes back to the tool. The
// process's login-manager connection is its monitor connection, which
// carries notices at any time: the requests with an answer (the user
// requests and QUARN_LM_DOWN) go over a connection of their own, opened to
// the login manager of the status file and closed again, while the
// process's connection is parked.

#include <cstdio>

// Serves one request (QUARN_LM_DOWN, QUARN_USER_LIST, QUARN_ADD_USER,
// QUARN_MOD_USER, QUARN_REMOVE_USER or ADMIN_HEARTBEAT) whose code was read
// from the tool's socket sock; for ADMIN_HEARTBEAT sock is the number of the
// monitoring connection, which the login manager is sent. Messages go to
// out. 0 after answering; 20, with nothing read, without a login-manager
// connection or when the connection of its own cannot be made; else the
// transfer code of the failing step after its CHECK_RET line (an absent
// user string is one: 803).
int do_lm_admin_cmd(int sock, int code, FILE *out);

#endif
