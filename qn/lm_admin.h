#ifndef LM_ADMIN_H
#define LM_ADMIN_H

// The administration daemon's user requests, served over the process's
// login-manager connection: an administration tool's request on its socket
// becomes a request to the login manager or a user command with every value
// given, and the answer goes back to the tool.

#include <cstdio>

// Serves one request (QUARN_LM_DOWN, QUARN_USER_LIST, QUARN_ADD_USER,
// QUARN_MOD_USER, QUARN_REMOVE_USER or ADMIN_HEARTBEAT) whose code was read
// from the tool's socket sock; for ADMIN_HEARTBEAT sock is the number of the
// monitoring connection, which the login manager is sent. Messages go to
// out. 0 after answering; 20 without a login-manager connection; else the
// transfer code of the failing step after its CHECK_RET line.
int do_lm_admin_cmd(int sock, int code, FILE *out);

#endif
