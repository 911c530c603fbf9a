#ifndef QN_SERVER_CONNECTION_TABLE_H
#define QN_SERVER_CONNECTION_TABLE_H

// The connection table, indexed by socket, and what it alone keeps: the
// slots, the connection being served, the refusal texts a client fetches and
// the per-connection compression switch. It calls no other unit of the
// server: ending a connection goes to the release that the loop installs.

#include "connection.h"
#include "sock_transfer.h"

extern connection_t *Connection;
extern int Num_connected;
extern int Current_sock;

void alloc_connection_table();
int valid_sock(int sock);

// Ends the connection through the installed release (the loop's
// release_connection); nothing before one is installed.
typedef void (*connection_release_t)(int sock, const char *reason);
void set_connection_release(connection_release_t release);
void disconnect_socket(int sock, const char *reason);
// The table's own part of a release: the slot's texts are freed and its
// fields cleared, and the connection is no longer counted.
void clear_connection(int sock);
// A new connection takes the slot: its fields empty as a release leaves
// them, then connected from the peer (local_peer, peer_addr), with this
// server's own address on it and the identity text id, and counted.
void open_connection(int sock, int local_peer, in_addr_t peer_addr, const char *own_address, const char *id);

// The refusal texts of the connection being served (Current_sock); a text
// collected outside any request has nobody to go to.
void clear_error_strings();
void append_error_string(const char *text);
// A refusal's reason, formatted: into those texts and the debug output,
// where the format's line ends stay line ends.
void append_refusal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The message, and the collected texts below it, as new text.
void get_error_strings(const char *message, char **out);
int do_get_error_strings(int sock);

// The compression switch kept per connection, installed by main.
extern const compress_switch_t Connection_compress_switch;

#endif
