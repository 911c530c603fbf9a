#ifndef QN_LM_CONNECT_H
#define QN_LM_CONNECT_H

// A process's one connection to the login manager, the login manager's
// status file License_status that tells where it listens, and the two
// subscriptions: SUBSCRIBE for programs, ADMIN_SUBSCRIBE for
// administration monitors.

#define QN_LM_STATUS_FILE "License_status"
#define QN_PROTOCOL_VERSION "v5.4"

enum {
  QN_LM_STATUS_MISSING = 101,
  QN_LM_STATUS_MALFORMED = 102,
};

// The socket (0: none).
int lm_socket();

// Host text (one address or a comma list) and port from the status file,
// read once per connection cycle. *host points at text this unit keeps; on
// an error it is NULL and the port 0. 0, 101 or 102.
int get_lm_info(char **host, int *port);
// Reads the status file afresh: *host is a new text (the caller frees it).
// 0, 101 no file, 102 a key missing (*host NULL, *port 0).
int process_lm_status_file(char **host, int *port);
// 1 when the status file changed since the previous call (the first call
// with the file present gives 1), else 0.
int lm_status_file();
void lm_handle_errcode(int code);

// 0 subscribed; the login manager's refusal number with *reason set (the
// caller frees it); 1, 2, 3 from an address list; 802 a first item that is
// no welcome; 1000, 1002, 1006, 1003 (SERVER_FULL) or a transfer code.
int connect_lm(const char *program, const char *host, int port, char **reason);
// SUBSCRIBE on a login-manager connection opened elsewhere, with the
// identity of this process as program for the universe: the same results
// as connect_lm's subscription. The login manager keeps only connections
// that identify themselves.
int subscribe_lm(int sock, const char *universe, const char *program, char **reason);
// The monitor's subscription (one address only). *pwd_mode gets the
// password mode on 0; *number the welcome's connection number.
int dururuvoz_connect_lm(const char *program, const char *host, int port, int monitor_flag, int *pwd_mode,
                         int *number);
// Closes the connection and forgets the status file's values.
int disconnect_lm();
// Adopts a connection opened elsewhere; refused while connected.
void set_lm_sock(int sock);
// Lets go of the connection without closing it and returns it (0: none), so
// that a request can go over a connection of its own meanwhile; set_lm_sock
// puts it back.
int take_lm_sock();

#endif
