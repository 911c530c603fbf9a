#ifndef GUI_CLIENT_H
#define GUI_CLIENT_H

// The toolkit half of every GUI program's start-up: the common command line,
// the program's fallback resources (the colour block dropped on request), the
// display, local or remote mode, the connection to the central server, the
// identification and the start of the program's agent. Also the stop flag of
// long operations and the file test with its notice.
//
// Start-up order: set_gui_hooks, init_client, start_client; in local mode
// start_client calls client_local_mode and then the program's
// start_client_init hook (gui_hooks.h), which calls client_connect_server.

#include <X11/Intrinsic.h>

// The display, the names and the server address the start-up fills in.
#include "client_globals.h"

enum app_type_t {
  ISSUES = 0,
  VERSIONS = 1,
  THREADS = 2,
};

// The stop flag of long operations (0 or 1).
extern int Terminate;

// Command line, fallback resources, display; returns the application
// context. No context or no display: a message on standard output and exit
// status -1.
XtAppContext init_client(int type, int *argc, char **argv, String *fallback);
// Installs a copy of the list that lives as long as the program. A line
// "COLORS" opens or closes the colour block; the markers are never
// installed, the block's lines only while colours are on. Any spelling of
// -no_colors, -no_color, -no-colors or -no-color (any case) among the
// arguments turns colours off; the argument stays where it is.
void QnSetFallbackResources(XtAppContext ctx, String *fallback, int argc, char **argv);

// Addresses and fatal-signal handling, then the local or the remote path.
void start_client(const char *prog_name);
// Reads Server_status (its messages and exit status 0 when it cannot be
// used), fixes the user and makes the process's temporary directory.
void client_local_mode();
// Connects, identifies and starts the agent; returns the agent's process id,
// 0 when a remote start failed. Other failures end the program.
int client_connect_server(int type);

// "v5.4".
const char *version_string();

void terminate_operation();
int terminated();
void clear_terminate();

// 1 when the file (in the directory when one is given) exists in the mode;
// else 0, after a notice under parent when one is wanted.
int file_exists(const char *dir, const char *name, int show_notice, Widget parent, int mode);

#endif
