#ifndef QN_STARTUP_OPTS_H
#define QN_STARTUP_OPTS_H

// How a client program learns its universe and its per-user run-control
// file: the GUI's command-line options and the environment of the other
// clients. The universe's Server_status file is qn_server_status.h.

// The Issues GUI's options (-universe, -rc, -group, -remote, -debug, -log)
// are taken out of argv; other arguments stay for the toolkit. Fills the
// program name and run-control file name (new copies, rc NULL without -rc);
// the universe is replaced only when an option or the environment gives one
// (NULL in remote mode without -universe). A bad command line ends the
// process with status 1. Returns 0.
int process_cmdline(int *argc, char **argv, char **prog_name, char **rc_filename, char **universe_dir);
void show_usage(const char *prog_name);
// The -group value, or NULL.
char *startup_group();

// Leaves a name that is set alone; else $HOME/.quarnrc, with "." and
// QUARN_USER appended when that is set and not empty.
void get_rc_filename(char **rc_filename);

#endif
