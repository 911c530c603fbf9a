#ifndef QN_SERVER_VCSD_POOL_H
#define QN_SERVER_VCSD_POOL_H

// The pool of version-control daemons: batches ordered from server_kid, an
// idle daemon lent to one client at a time, and the requests queued while
// none is idle.

#include <ctime>

#include "client_server.h"

// The address server_kid and the daemons listen on, set by main.
extern char *This_host_ipaddr;

int initial_vcsd_count();
void start_vcs_daemons(int count, int first_port);
// Every grant of a daemon goes through the lend record: VCSD_LEND on the
// daemon's own connection with the addresses its borrower may connect from
// (the borrower's peer address, and this host's address on the borrower's
// connection when spawned_agent is set), sent before the borrower is told
// the port. 0, QN_LEND_NO_BORROWER when the borrower's address is unknown
// (its connection has gone; nothing was sent), or the transfer code of the
// daemon's connection, which is then unusable.
enum { QN_LEND_NO_BORROWER = -1 };
int send_vcsd_lend(int daemon_sock, int borrower_sock);
// VCSD_RETURN: the daemon closes its borrower's connection and admits nobody.
int send_vcsd_return(int daemon_sock);
int request_vcsd(int sock, const request_t *req);
int release_vcsd(int sock, const request_t *req);
void check_vcsd_req_pending(int daemon_sock);
void check_vcsd_req_pending_to(time_t now);
// The wait of one loop pass, shortened so that a queued request is refused
// near its limit.
int vcsd_wait(int seconds);
void check_vcsd_idle_to(time_t now);
// A daemon has announced its port on sock (SET_VCS_DAEMON_INFO).
void note_vcsd_socket(int sock);
void adjust_vcsd_connected_count(int delta);
void adjust_total_vcsd_count(int delta);
int num_vcsd_connected();
// The connection ends: a daemon leaves the pool and the borrower it was
// lent to keeps no claim on it; a borrower gives its daemon back.
void release_vcsd_connection(int sock);

#endif
