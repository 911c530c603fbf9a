#ifndef QN_STARTUP_OPTS_H
#define QN_STARTUP_OPTS_H

// How a client program learns its universe, its server and its per-user
// run-control file: the GUI's command-line options, the environment of the
// other clients, and the universe's Server_status file.

// Results of reading Server_status.
enum {
  QN_SERVER_FILE_OK = 0,
  QN_SERVER_FILE_NO_UNIVERSE = 201,
  QN_SERVER_FILE_NOT_UP = 202,
  QN_SERVER_FILE_MALFORMED = 203,
};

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

// Start-up of the command-line client and the issue tools: the universe
// from QUARN_UNIVERSE_DIR, the run-control file name, then Server_status.
// Returns the result of process_server_file.
int get_psyched(int *argc, char **argv, char **prog_name, char **server_hostname, char **server_ip,
                char **rc_filename, char **universe_dir, int *server_port, int *server_kid_port, int *inode);
// Leaves a name that is set alone; else $HOME/.quarnrc, with "." and
// QUARN_USER appended when that is set and not empty.
void get_rc_filename(char **rc_filename);

// Reads <universe>/Server_status in the process's client mode. Host name and
// address are new copies; values met before a bad line stay stored.
int process_server_file(const char *prog_name, char **hostname, char **ip, const char *universe_dir,
                        int *server_port, int *server_kid_port, int *inode);
// Prints the messages of a result; a malformed file ends the process (-1).
void server_handle_errcode(int code);
// The same messages, and the process goes on: for a program that reads the
// file again when it changes.
void server_report_errcode(int code);

// 1 when the change time of the universe's Server_status differs from the
// one remembered (which it then remembers), else 0. The time is taken to the
// nanosecond: a server that starts again within the second of the old
// file writes a new one all the same.
int db_status_file();
void db_reset_timestamp();

#endif
