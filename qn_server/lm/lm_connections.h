#ifndef QN_LM_CONNECTIONS_H
#define QN_LM_CONNECTIONS_H

// The login manager's connection table and its counts. It calls no other
// unit of the login manager: ending a connection goes to the release that
// the loop installs.

#include "lm_connection.h"

extern connection_t *Connection;
extern int Num_connected;
extern int Num_dururuvoz_monitor;

// A new table of Max_files_open empty slots, nobody counted.
void alloc_lm_connections();

// Ends the connection through the installed release (the loop's
// release_lm_connection): 0. Nothing before one is installed.
typedef int (*lm_connection_release_t)(int sock, const char *reason);
void set_lm_connection_release(lm_connection_release_t release);
int disconnect_lm_socket(int sock, const char *reason);

#endif
