#ifndef QN_Z_FUNCS_H
#define QN_Z_FUNCS_H

// The web program's session requests to the central server, on the server
// connection. Each returns the server's answer, or the transfer code of a
// failed step after its CHECK_RET line naming the function. The result codes
// (Z_SUCCESS ...) and the kinds of z_store_file are in client_server.h.

#include <cstddef>

// Z_CONNECTION: marks this connection as a web connection; the answered
// number (0).
int qn_z_connection();

// Z_DISCONNECT: ends the session in the slot; the answered number (0, or
// Z_LOGIN_REQUIRED when this connection has not shown that slot's id).
int qn_z_disconnect(int slot);

// Z_IDENTIFY: registers the identity "host user program pid, v5.4 0" and
// opens a session for the user with the two time-outs (minutes). 1 when the
// server refuses the identity, with its reasons in *error (a new text the
// caller frees); otherwise the answered status (Z_SUCCESS: the session id,
// cut to zid_size - 1 bytes, in zid; "" else). A program name that is NULL
// or empty is sent as "Mystery-guest". After a status other than Z_SUCCESS
// the server has closed the connection.
int qn_z_identify(const char *program, const char *host, int pid, const char *user, char *zid, size_t zid_size,
                  int lm_minutes, int active_minutes, char **error);

// Z_VERIFY_ZID: Z_SUCCESS when the session id is that of a session in use,
// else Z_LOGIN_REQUIRED. *user, *slot and *fs_file (new texts) as the
// server read them; the slot is the one this connection may then store
// files for and end.
int qn_z_verify_zid(const char *zid, char **user, int *slot, char **fs_file);

// Z_STORE_FILE: the server copies the file (a path inside the web working
// directory) to the place of the kind for the slot's session; *name (a new
// text) is where it went, relative to that directory, "" when refused. 0.
int z_store_file(int slot, const char *path, int kind, char **name);

#endif
