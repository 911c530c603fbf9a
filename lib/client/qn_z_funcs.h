#ifndef QN_Z_FUNCS_H
#define QN_Z_FUNCS_H

// The web program's session requests to the central server, on the server
// connection. Each returns the server's answer, or the transfer code of a
// failed step after its CHECK_RET line naming the function.

// Z_CONNECTION: marks this connection as a web connection; the answered
// number (0).
int qn_z_connection();

#endif
