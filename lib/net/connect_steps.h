#ifndef CONNECT_STEPS_H
#define CONNECT_STEPS_H

// The steps every outgoing connection of a client takes, to the central
// server, the login manager or a version-control daemon.

#include <netinet/in.h>

#include <string>

enum {
  // The listening side sent SERVER_FULL.
  QN_CONNECT_REFUSED = 1003,
  // Most addresses an address list may hold.
  QN_MAX_SERVER_ADDRS = 20,
  // Default wait, in seconds, for any address of a list to answer.
  QN_SOCK_CONN_TIMEOUT = 75,
};

// A request goes out as several small writes; none should wait for the
// peer's acknowledgement of the one before.
void qn_no_delay(int sock);

// In remote mode, or with an alternate client address, outgoing sockets
// leave from the selected local address.
bool qn_binding_wanted();
// Binds sock to the selected local address (any when none is selected),
// which *ip names; the bind's result.
int qn_bind_selected(int sock, std::string *ip);
// Connects sock, with no delay, to addr:port; connect()'s result.
int qn_connect_to(int sock, const in_addr &addr, int port);
// The first address of a host name; false when it has none.
bool qn_first_address(const char *host, in_addr *addr);

// Starts a connect to every address of a comma list at once, waits once,
// and keeps the first address in list order whose connection is complete
// (blocking again). 0 with the socket and its address; 1 no comma; 2
// time-out; 3 the wait failed; 1002 no socket; `unreachable` when no
// address answered or the list is too long.
int connect_first_answering(const char *fn, const char *list, int port, int unreachable, const char *connect_text,
                            int *sock_out, struct in_addr *addr_out);

#endif
