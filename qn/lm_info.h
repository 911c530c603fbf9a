#ifndef LM_INFO_H
#define LM_INFO_H

// The command-line client's login-manager commands: the report of every
// running database server and the applications connected to it, as the
// login manager lists them; the login manager's shutdown; the user and
// password commands (user_cmds.h) run over the login-manager connection.

#include <cstdio>

// GIMME_CLIENTS to the login manager: the list as a new NULL-terminated
// array and its count. 0, or the transfer code after the CHECK_RET line.
int get_lm_clients(char ***list, int *count);
// Writes the info report for a client list.
void show_quarn_info(FILE *out, char **list, int count, int pwd_mode);
// Fetches the list and writes the report.
int display_info(FILE *out);
// QUARN_LM_DOWN: the login manager's answer (0: it goes down; 1: it
// refused, as while clients are connected), or the transfer code after the
// CHECK_RET line.
int lm_down();
// Connects to the login manager and runs the sub-command argv[1] (info,
// lm_down or a user command; names in any case) with the arguments after
// it; its status. lm_down's answer goes into *result. Without a usable
// status file the process ends with status -1; when the login manager
// cannot be reached, the connection's error code after a message.
int do_lm_cmd(int argc, char **argv, int *result);

#endif
