#ifndef QN_PEER_ACCOUNT_H
#define QN_PEER_ACCOUNT_H

// The account behind a peer of this host, and the accounts a server lets
// act for others. A peer that connects over loopback (or to one of the
// host's own addresses) is any local account; only the kernel's socket
// table, never the peer's own words, names it: the owner of the peer's end
// of the connection, looked up by its exact addresses and ports (sock_diag
// over netlink), or found in /proc/net/tcp and tcp6 of this process's
// network namespace where netlink cannot answer.

#include <sys/types.h>

// The owner of the peer's socket of a TCP connection whose peer is on this
// host; -1 when it is not found (a peer elsewhere, or one already gone).
long peer_socket_owner(int sock);

// 1 when the peer's socket belongs to this process's effective account or
// to root, else 0.
int peer_is_own_account(int sock);

// 1 when the account is one of a list of account names separated by
// blanks, tabs, commas or colons, else 0.
int account_in_list(const char *account, const char *list);

// 1 when the account may act for the senders of mails it takes in: one of
// QUARN_MAIL_GATEWAY_USERS.
int account_is_mail_gateway(const char *account);

#endif
