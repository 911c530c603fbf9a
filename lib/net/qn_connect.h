#ifndef QN_CONNECT_H
#define QN_CONNECT_H

// A client's two connections to its universe's central server (the server
// itself and its helper server_kid), the login manager's directory of
// running servers for remote mode, and plain connections to
// version-control daemons. The state is process-wide: one server
// connection per process.

#include <netinet/in.h>

// The sockets, the connection number, the server-process flag and
// set_db_sock belong to the connection state.
#include "qn_server_conn.h"
// The connect steps and their limits, shared with the login-manager
// connection.
#include "connect_steps.h"

enum {
  // The login manager knows no server for the universe.
  QN_DB_NOT_SERVED = 1020,
  // Ports a client tries when it looks for a login manager.
  QN_LM_PORT_TRIES = 10,
  // Seconds a login manager has to greet a connection.
  QN_LM_WELCOME_WAIT = 15,
};

// host: a name, a dotted address or a comma list of them (at most 20).
// 0 connected; 1001 unreachable (also every failure of a list); 1002 no
// socket; 1003 SERVER_FULL; -1 the server's Server_status is another file
// (both connections left open); or the transfer code of a failed welcome or
// inode receive (both connections closed).
int connect_server(const char *host, int port, int kid_port, int inode);
// As connect_server for a comma list, plus 1 no comma, 2 time-out, 3 the
// wait failed; the first answering address in list order wins.
int connect_mult_server(const char *list, int port, int kid_port, int inode);

// Asks a login manager (lm_host NULL: the one that answered last time, and
// the connection is closed afterwards) where the universe is served. Tries
// the port and 9 more, 11 apart. On 0 the two texts are new (the caller
// frees them). 0; 1000 unknown host; 1002 no socket; 1006 no login manager;
// 1020 universe not served; 1003 SERVER_FULL; or a transfer code. When a
// host was given and the universe is served, the connection becomes the
// process's login-manager connection (closed instead when it has one).
int get_remote_connect_info(const char *lm_host, int lm_port, const char *universe, char **server_host,
                            char **server_ip, int *server_port, int *kid_port, int *inode);

// The status the server answers, or a transfer code.
int popup_issue_request(const char *issue);

// Closes both connections (also a half-made one); the connection number is kept.
int disconnect_server();

// A connected socket (the caller closes it), or 0 on failure. It leaves from
// the client address the server connection was bound to, when one was chosen.
int connect_vcs_daemon(const char *host, int port);

#endif
