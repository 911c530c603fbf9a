#ifndef TOOL_HOSTS_H
#define TOOL_HOSTS_H

// Where quarn_d may connect back to. It listens on nothing and trusts no
// address it is merely given: it connects to a loopback address (an ssh
// forward makes a remote tool one), to the client address of the ssh
// session that started it (the first word of SSH_CONNECTION), or to an
// address listed in QUARN_ADMIN_TOOL_HOSTS (dotted addresses separated by
// commas).

#include <netinet/in.h>

bool tool_host_allowed(in_addr address);

#endif
