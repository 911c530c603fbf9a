#ifndef QN_SERVER_REMOTE_KID_START_H
#define QN_SERVER_REMOTE_KID_START_H

// Starting a GUI's agent on this host through the installation's launcher.

#include "client_server.h"

// SPAWN_REMOTE_KID: the user name and the command (tab-separated fields,
// the first naming the launcher); answers SPAWN_SUCCESS or a refusal
// (qn_session.h), whose text the client fetches with GET_ERROR_STRINGS.
int do_remote_spawn_kid(int sock, const request_t *req);
// Starts the launcher with the command's fields, the user and the user's
// group: 1 when the child was created, -1 when not. The loop reaps it.
int fork_remote_kid_cmd(const char *user, const char *command);

#endif
