#ifndef QN_SERVER_STATUS_H
#define QN_SERVER_STATUS_H

// The universe's Server_status file, which names the running server: its
// reader, its messages, the change watch the administration daemon polls,
// and the start-up of the clients that find their server through it.

// Results of reading Server_status.
enum {
  QN_SERVER_FILE_OK = 0,
  QN_SERVER_FILE_NO_UNIVERSE = 201,
  QN_SERVER_FILE_NOT_UP = 202,
  QN_SERVER_FILE_MALFORMED = 203,
};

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

// Start-up of the command-line client and the issue tools: the universe
// from QUARN_UNIVERSE_DIR, the run-control file name, then Server_status.
// Returns the result of process_server_file.
int get_psyched(int *argc, char **argv, char **prog_name, char **server_hostname, char **server_ip,
                char **rc_filename, char **universe_dir, int *server_port, int *server_kid_port, int *inode);

#endif
