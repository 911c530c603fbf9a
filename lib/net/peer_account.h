#ifndef QN_PEER_ACCOUNT_H
#define QN_PEER_ACCOUNT_H

// The account behind a peer of this host. A peer that connects over
// loopback (or to one of the host's own addresses) is any local account;
// administration is only for the server's own account and root. The
// kernel's socket tables (/proc/net/tcp and tcp6, of this process's network
// namespace) name the owner of the peer's end of a connection.

#include <sys/types.h>

// The owner of the peer's socket of a TCP connection whose peer is on this
// host; -1 when it is not found (a peer elsewhere, or one already gone).
long peer_socket_owner(int sock);

// 1 when the peer's socket belongs to this process's effective account or
// to root, else 0.
int peer_is_own_account(int sock);

#endif
