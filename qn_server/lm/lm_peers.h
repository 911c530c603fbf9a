#ifndef QN_LM_PEERS_H
#define QN_LM_PEERS_H

// Where a peer of the login manager connects from.

#include <string>

// This host's address, and the address list the status file publishes
// (comma list); both set by main.
extern char *This_host_ipaddr;
extern std::string Published_ips;

// 1 when the peer is on this host: it comes from a loopback address or one
// of the host's own.
int lm_peer_on_host(int sock);
// 1 when the connection holds a proved central-server claim, or its peer
// is on this host under the login manager's own account or root.
int lm_admin_peer(int sock);
// 1 when the peer's address is a loopback one or in the comma list.
int lm_peer_in_list(int sock, const char *list);

#endif
