#ifndef QN_LM_STATE_H
#define QN_LM_STATE_H

// The login manager's process-wide state and the entry points of its units:
// start-up (quarn_lm_main.cc), its side of the serving loop (lm_loop.cc),
// request dispatch (lm_dispatch.cc), client registry, server directory and
// monitor feed (lm_registry.cc), and the server units it shares
// (lm_server_units.cc).

#include <ctime>
#include <string>

#include "qn_passwd.h"

// One slot per socket number. The fields are those the central server's
// connection slot also has, and whether the connection subscribed; the login
// manager leaves the others out.
struct connection_t {
  unsigned char connected;
  char *id_string;
  char *server_db;      // universe of a database server that registered
  char *server_host;    // its address list
  int server_port;
  int server_kid_port;
  int inode;
  int dururuvoz_monitor;
  int mnLegacyClient;
  int subscribed;       // its SUBSCRIBE or ADMIN_SUBSCRIBE was accepted
  int registered;       // an IDENTIFY of it was accepted
  int group;            // stays 0: never -1
  time_t last_heartbeat;
  // The user whose password the last VALIDATE_USER of this connection
  // matched (at most 16 characters; empty: none).
  char validated_user[17];
};

enum {
  // The widest table select() can watch; a socket at or above it is refused.
  QN_LM_MAX_CONNECTIONS = 1024,
  // Registrations one connection may hold.
  QN_LM_CLIENT_SLOTS = 1024,
  // Identity texts are cut to this length.
  QN_LM_ID_MAX = 1023,
  // The one notice byte monitors are sent.
  LM_COUNT = 67,
};

extern connection_t *Connection;
extern int Num_connected;
extern int Num_dururuvoz_monitor;
extern char Tag_filename[1024];
extern char *This_host_ipaddr;
// The address list the status file publishes (comma list).
extern std::string Published_ips;

// The serving loop: returns 5 on a select failure, 6 on an exception on the
// listening socket.
int serve_lm_clients();

// Dispatch.
void lm_open_connection(int sock);
int handle_lm_incoming(int sock);
int disconnect_lm_socket(int sock, const char *reason);
int verify_version(const char *identity);
int consumePasswordString(int sock);
void dumpConnInfoForLegacyClient(int sock);
// 1 when the peer is on this host (loopback or one of its addresses) or the
// connection registered a central server.
int lm_admin_peer(int sock);
// 1 when the peer's address is a loopback one or in the comma list.
int lm_peer_in_list(int sock, const char *list);

// Registry, server directory and monitor feed.
void alloc_client_list(int sock);
void free_client_list(int sock);
int add_client(const char *identity, int sock);
void remove_client(int sock, int slot);
// The number of identities removed.
int remove_all_clients(int sock);
char *register_lm_client(int sock, int *number);
void de_register_lm_client(int sock);
// A NULL-terminated array of new strings.
char **client_list();
void free_client_list_array(char **list);
int check_db_server_list(const char *universe);
int admin_subscribe(int sock);
int lm_notify_dururuvoz();
int send_client_list(int sock);
int set_db_server_info(int sock);
int get_db_server_info(int sock);

// Units shared with the central server.
void clear_error_strings();
void append_error_string(const char *text);
char *get_error_strings(const char *first_line);
void heartbeat(int sock);
void check_for_heartbeats(int (*close_fn)(int, const char *));
void set_password_mode(int mode);
int get_password_mode();
void set_autologin(int flag);
int verify_admin_version(const char *identity);
// The blank-separated words of a text.
int count_words(const char *text, std::string *fifth, std::string *third);

#endif
