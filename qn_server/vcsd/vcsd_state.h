#ifndef VCSD_STATE_H
#define VCSD_STATE_H

// State and units of the version-control daemon qn_vcsd: the entry and its
// registration with the central server (qn_vcsd_main.cc), the select loop
// (vcsd_loop.cc) and the reading and dispatch of one request
// (vcsd_dispatch.cc).

#include <ctime>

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
// Ends a client connection and closes the files it left open; the server
// connection's end ends the process.
void drop_vcs_connection(int sock);
// Reads one 24-byte request header in host order. Stores and returns the
// byte count: 24, 0 when the peer closed, negative on a read failure.
int recv_kid_request(int sock, request_t *request, int *count);

// Signals are noted by their handler (qn_note_signal) and acted on here,
// from the loop.
void report_signals();

// The work directory's mode around version commands: record it, then open
// it to everybody (restore 0) or put it back (restore 1).
void save_tmp_dir_perms();
void set_tmp_dir_perms(int restore);

#endif
