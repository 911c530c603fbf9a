#ifndef QN_SERVER_CONN_H
#define QN_SERVER_CONN_H

// The process's connection to its central server and the mark of a process
// that is itself a server. Requests of the library go over server_socket();
// a server answers some of them (its own time) without any traffic.

// The connection to qn_server and to server_kid (0: none) and the number the
// server gave this client.
int server_socket();
int server_kid_socket();
int server_socket_for_me();

// Adopts connections opened elsewhere in the program; refused (reported,
// nothing changes) while a connection is held.
void set_db_sock(int sock, int kid_sock, int num);

// For the functions that open and close the connection (qn_connect.cc):
// the two sockets, the connection number and whether a welcome made it a
// connection.
void set_server_sockets(int sock, int kid_sock);
void set_server_conn_number(int num);
int server_connected();
void set_server_connected(int flag);

// 1 in qn_server and quarn_lm, which set it at start.
int server_status_flag();
void set_server_status_flag();

#endif
