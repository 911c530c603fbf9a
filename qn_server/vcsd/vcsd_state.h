#ifndef VCSD_STATE_H
#define VCSD_STATE_H

// State and units of the version-control daemon qn_vcsd: the entry and its
// registration with the central server (qn_vcsd_main.cc), the select loop
// (vcsd_loop.cc), the reading and dispatch of one request
// (vcsd_dispatch.cc) and the lend that says whom it serves (vcsd_lend.cc).

#include <ctime>
#include <string>

#include "client_server.h"

// One slot per descriptor. Clients never identify themselves to a daemon:
// for the loop's sweep a client counts as identified once it has sent its
// first request, so only a connection that stays silent from the start is
// closed.
struct connection_t {
  int connected;
  char *id_string;
  int requested;  // a request header came on it
};

extern int Our_pid;
extern connection_t *Connection;
// Open client connections; the server connection is not counted.
extern int Num_connected;

// Exit statuses of the daemon.
enum {
  VCSD_EXIT_OK = 0,
  VCSD_EXIT_FAILURE = 1,
  VCSD_EXIT_SELECT = 5,
  VCSD_EXIT_GONE = -1,
};

// Seconds between two heartbeats to the server, and the select time-outs
// before and after the first activity.
enum {
  VCSD_HEARTBEAT_SECONDS = 1200,
  VCSD_IDLE_WAIT = 60,
  VCSD_BUSY_WAIT = 10,
};

#define VCSD_UNIDENTIFIED "UNIDENTIFIED-CLIENT"

// Registration: SET_VCS_DAEMON_INFO and the bound port on the server
// connection; no answer. 0 or the transfer code.
int send_vcs_daemon_info();

// The loop; the process exits from it.
[[noreturn]] void serve_vcs_clients();

// Reads and dispatches one request of a ready socket; 0. A closed server
// connection ends the process.
int handle_vcs_incoming(int sock);
// Closes a connection, its slot and the files it left open. The server
// connection's end ends the process.
void drop_connection(int sock);
// Reads one 24-byte request header in host order. Stores and returns the
// byte count: 24, 0 when the peer closed, negative on a read failure.
int recv_kid_request(int sock, request_t *request, int *count);

// The server connection carries only the lend records: takes those waiting
// (VCSD_LEND names the addresses the borrower may connect from, the user it
// acts for and whether it runs as root or the owner on this host;
// VCSD_RETURN closes its connection and admits nobody). Its end ends the
// process.
void serve_server_connection();
// Whether a new connection is served: only while lent, only from a named
// address and only while no client connection is open; one that arrives
// before its lend record waits for it at most 2 s. A refused connection is
// reported and closed.
bool admit_client(int sock);
// Whether the peer of a connection has ended it (or it broke), with nothing
// it sent left unread.
bool connection_ended(int sock);
// A client connection has closed: the next borrower starts with plain
// transfers and the environment the daemon began serving with.
void client_closed(int sock);
// Keeps that environment; called once, before serving.
void keep_startup_env();

// Whom the open client connection acts for: the user the server lent the
// daemon to (empty when it named none), the address the connection came
// from, and whether the daemon serves it as itself: the server found the
// borrower to run as root or its owner on this host, and the connection's
// own end belongs to root or to the daemon's account.
struct borrower_t {
  std::string user;
  std::string host;
  bool privileged = false;
};
const borrower_t &borrower();

// Signals are noted by their handler (qn_note_signal) and acted on here,
// from the loop.
void report_signals();

// The work directory's mode around version commands: record it, then keep
// it to the owner (restore 0) or put it back (restore 1).
void save_tmp_dir_perms();
void set_tmp_dir_perms(int restore);

#endif
