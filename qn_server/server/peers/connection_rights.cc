// Whether a connection holds a request right: by who its peer is, how it
// was admitted, and the role of the user it acts for.
#include <cstring>

#include "connection_rights.h"
#include "connection_table.h"
#include "identity_text.h"
#include "peer_identity.h"

// The reasons are string literals, so the caller must not free them. The socket is not
// range-checked here and must be a valid index into Connection.
const char *lacks_right(int sock, request_right_t right)
{
  const connection_t &c = Connection[sock];
  switch (right) {
  case QN_RIGHT_ANYONE:
    return nullptr;
  case QN_RIGHT_IDENTIFIED:
    return c.identified != QN_ID_NONE ? nullptr : "not identified";
  case QN_RIGHT_PROVED:
    // An empty acting user means none is proved. The identified state then only selects the
    // wording.
    if (*acting_user(sock) != '\0')
      return nullptr;
    return c.identified != QN_ID_NONE ? "its user is not proved" : "not identified";
  case QN_RIGHT_HOST_OR_REGISTERED:
    if (c.identified == QN_ID_REGISTERED || peer_is_privileged(sock))
      return nullptr;
    return c.local_peer ? "from another account of this host and not registered"
                        : "not from this host and not registered";
  case QN_RIGHT_HOST:
    if (!c.local_peer)
      return "not from this host";
    return peer_is_privileged(sock) ? nullptr : "from another account of this host";
  case QN_RIGHT_ADMIN:
    // is_administrator alone decides; the tests after it merely pick the reason to report.
    if (is_administrator(sock))
      return nullptr;
    if (c.local_peer && *acting_user(sock) == '\0')
      return "from another account of this host";
    return *acting_user(sock) != '\0' ? "its user is no administrator of this server"
                                      : "not from this host and no proved user";
  case QN_RIGHT_LOCAL_DAEMON: {
    char host[1024], user[1024], prog[1024];
    int pid;
    id_string_val(c.identified != QN_ID_NONE ? c.id_string : nullptr, host, user, prog, &pid);
    // The admission kind is tested first, so a client that registered under the name qn_vcsd does
    // not pass.
    return c.identified == QN_ID_ADMITTED && strcmp(prog, "qn_vcsd") == 0 ? nullptr : "not a daemon of this host";
  }
  }
  // Reached only by a value that matches no case, which is thereby refused.
  return "no such right";
}
