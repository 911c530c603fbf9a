#ifndef LM_INFO_H
#define LM_INFO_H

// The command-line client's login-manager report: every running database
// server and the applications connected to it, as the login manager lists
// them.

#include <cstdio>

// GIMME_CLIENTS to the login manager: the list as a new NULL-terminated
// array and its count. 0, or the transfer code after the CHECK_RET line.
int get_lm_clients(char ***list, int *count);
// Writes the info report for a client list.
void show_quarn_info(FILE *out, char **list, int count, int pwd_mode);
// Fetches the list and writes the report.
int display_info(FILE *out);
// Runs one sub-command against the login manager; its status.
int do_lm_cmd(int argc, char **argv, int *result);
// The central server's connections report (quarn who, quarn clients); 0.
int display_who(FILE *out);

#endif
