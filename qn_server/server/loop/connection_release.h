#ifndef QN_SERVER_CONNECTION_RELEASE_H
#define QN_SERVER_CONNECTION_RELEASE_H

// The end of a connection, for whatever reason: the release that
// disconnect_socket hands over to once the loop installed it.

// The client is told and de-registered, the socket closed, and each unit
// that keeps per-connection state releases it in turn: the monitor, the
// items held, the daemon pool, and the table's slot last.
void release_connection(int sock, const char *reason);

#endif
