#ifndef QN_SERVER_CONNECTION_RIGHTS_H
#define QN_SERVER_CONNECTION_RIGHTS_H

// Whether a connection holds a request right (request_rights.h).

#include "request_rights.h"

// Why the connection lacks the right; NULL when it holds it. Rights follow
// who the peer is and the role of its user, never a registration alone: a
// peer on this host is the account the kernel names for it, and only root
// and the universe owner of this host administer it without a word from the
// access list.
const char *lacks_right(int sock, request_right_t right);

#endif
