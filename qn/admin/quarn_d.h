#ifndef QUARN_D_H
#define QUARN_D_H

// quarn_d, the back end of an administration tool: it connects back to the
// tool that had it started, serves the tool's requests one at a time on the
// request connection, and forwards the notices of the login manager and of
// the selected universe's central server, whose administration monitor it
// is, on the out-of-band connection.

// The program id: the program word of the identities the daemon sends.
#define QUARN_D_PROG_ID "DururUvoz"

// Exit statuses.
enum {
  QUARN_D_EXIT_OK = 0,
  // Wrong use, a refused tool, a failed connection or exchange with the
  // tool, the tool gone.
  QUARN_D_EXIT_FATAL = -1,
  // The tool's host is no IPv4 address; a request header that cannot be read.
  QUARN_D_EXIT_FAILURE = 1,
  // The wait of the loop failed.
  QUARN_D_EXIT_SELECT = -5,
};

// Values of Quarn_lm_sock and Quarn_server_sock that are no connection.
enum {
  QUARN_D_NEVER_CONNECTED = -1, // login manager: not yet connected
  QUARN_D_DISCONNECTED = 0,
  QUARN_D_SELECTED = -1,        // server: a universe selected, not yet connected
  QUARN_D_NO_UNIVERSE = -2,     // server: not monitored
};

// Process state.
extern int Client_socket;      // the request connection to the tool
extern int Client_oob_socket;  // the out-of-band connection; notice bytes only
extern int Parent_pid;         // the tool's process id as it sent it
extern int Quarn_lm_sock;      // -1, 0 or the login-manager connection
extern int Quarn_server_sock;  // -2, -1, 0 or the central-server connection
extern int LM_monitor_sock;    // the daemon's connection number at the login manager
extern int lm_pwd_mode;        // the password mode the login manager reported
extern char **lm_clients;      // the login manager's latest client list
extern int lm_num_clients;
extern char **db_aclients;     // the server's connected clients,
extern char **db_dclients;     // its disconnected reconnect entries
extern char **db_iclients;     // and its inactive web sessions
extern int db_num_aclients;
extern int db_num_dclients;
extern int db_num_iclients;

// Start-up: checks the tool's address, reads the tool user's credentials
// from standard input, connects back, exchanges process ids, opens the
// out-of-band connection and moves to QUARN_TMP. *work_dir gets that
// directory (NULL when unset), *parent_pid the tool's pid. Returns the
// request connection; every failure ends the process.
int init_quarn_daemon(int argc, char **argv, const char **work_dir, int *parent_pid);
// The loop; ends the process.
[[noreturn]] void serve_admin_client(int sock);

// One monitoring step each: read a notice of the peer, or connect when its
// status file came or changed, and tell the tool when the connection came
// or went. 0; check_db_status gives the transfer code when the server's
// answer to ADMIN_SUBSCRIBE cannot be read.
int check_lm_status();
int check_db_status();
// One notice byte to the tool; returns 0 (a notice the tool does not take
// is lost).
int notify_client(int byte);
// Frees a NULL-terminated list and its strings and sets *list to NULL.
void free_clients(char ***list);

// Reaps every child that has ended: the programs the daemon started in the
// background, and what they left to it.
void reap_children();

// Seconds between heartbeats to each monitored peer: 1200, or
// QUARN_ADMIN_HEARTBEAT_SECONDS (1 to 1200).
int admin_heartbeat_seconds();

#endif
