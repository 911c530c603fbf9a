#ifndef SERVER_SESSION_H
#define SERVER_SESSION_H

// The command-line client's session with its universe's central server:
// finding and connecting to the server, identifying, closing at exit, and
// the sub-commands that talk to the server directly.

#include <cstdio>

// 1 once the server connection is open.
extern int Connected;

// At-exit hook: closes the server connection when it is open.
void qn_exit();

// Connects to the server of QUARN_UNIVERSE_DIR and identifies this program
// (prog). Reads the rc file on the way. Returns only when the session
// stands; every failure ends the process with its status.
void connect_to_universe(const char *prog);

// 1 when the first argument names a sub-command served here.
int is_server_subcommand(const char *name);
// Runs one: its exit status.
int run_server_subcommand(int argc, char **argv);

// The shutdown question of `down`: the clients other than this program
// (program name prog) as they are listed, then the warning and the prompt
// on out; reads one character from in. 1 when the answer is yes.
int confirm_server_down(int others, char **clients, int num_clients, char **dclients, int num_dclients,
                        const char *prog, FILE *in, FILE *out);

#endif
