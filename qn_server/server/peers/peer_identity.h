#ifndef QN_SERVER_PEER_IDENTITY_H
#define QN_SERVER_PEER_IDENTITY_H

// Who a peer is and what it may act for, and the settings that bound what
// peers may hold.

#include <string>

// Reads the settings, once at start:
//   QUARN_TRUSTED_CLIENT_HOSTS  hosts (addresses or names, blank- or
//                               comma-separated) whose clients are taken
//                               for the user they name; none by default
//   QUARN_WEB_HOSTS             hosts besides this one whose web program may
//                               open web sessions; none by default
//   QUARN_MAX_HOST_CONNECTIONS  connections one address of another host may
//                               hold at once (64)
//   QUARN_VCSD_MAX              daemons in the pool at most (64); one user
//                               holds half of them at most
//   QUARN_WEB_SESSION_MAX_MINUTES  the longest web session or reconnect
//                               entry, in minutes (1440)
//   QUARN_ATTACHMENT_MAX_MB     the largest file one upload stores, in MiB
//                               (32)
void read_peer_settings();
int max_host_connections();
int vcsd_pool_max();
int attachment_max_mb();
int session_minutes_cap(int minutes);
// The account of the peer on this host (looked up once per connection); -1
// when the peer is elsewhere or its account is not found.
long peer_account_of(int sock);
// Root, the server's own account and the universe directory's owner.
bool privileged_account(long uid);
bool peer_is_privileged(int sock);
bool peer_from_trusted_host(int sock);
// This host, or one of QUARN_WEB_HOSTS.
bool peer_from_web_host(int sock);
// A user name an identity may carry: it could name an account and means a
// user in a who-list.
bool is_account_name(const char *user);
// Why the connection may not act for the user its identity names; empty
// when it may: the user's password proved on the connection; on this host
// the peer's own account, or any user for root, the universe owner and the
// mail gateway accounts; from another host any user for a trusted client
// host. A web login's user name is judged by the web login itself
// (Z_INVALID_USER), not here.
// With "SSH_REMOTE_AUTH yes" in License.conf a GUI program (Issues,
// Versions, Threads) of another host is taken for the user it names, as its
// login checked with ssh proves nothing to this server.
std::string identity_user_refusal(int sock, const char *user, bool web_login = false,
                                  const char *program = nullptr);
// The user the connection acts for: its admitted identity's, else that of
// the web session it showed or opened, else the one whose password it
// proved; "" for none.
const char *acting_user(int sock);
// Whether the connection may perform an operation that only an explicit
// rule of the access list hands out: root and the universe owner on this
// host may, and so may the user the connection acts for (acting_user) when
// the rule names that user or the user's group. The lists are read afresh.
bool peer_granted(int sock, const char *operation);
// Root or the universe owner on this host, the administration monitor, or
// the user the connection acts for when the Quarn_down rule names it.
bool is_administrator(int sock);

#endif
