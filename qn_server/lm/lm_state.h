#ifndef QN_LM_STATE_H
#define QN_LM_STATE_H

// The login manager's process-wide state and the entry points of its units:
// start-up (quarn_lm_main.cc), its side of the serving loop (lm_loop.cc),
// request dispatch (lm_dispatch.cc), client registry, server directory and
// monitor feed (lm_registry.cc), the check of claims to serve a universe
// (lm_claims.cc), and the server units it shares (lm_server_units.cc).

#include <cstddef>
#include <ctime>
#include <string>

#include "qn_passwd.h"

// One slot per socket number. The fields are those the central server's
// connection slot also has, and whether the connection subscribed; the login
// manager leaves the others out.
struct connection_t {
  unsigned char connected;
  char *id_string;
  char *server_db;      // universe of a database server that proved itself and greeted the check
  char *server_host;    // its address list
  int server_port;
  int server_kid_port;
  int inode;
  int dururuvoz_monitor;
  int mnLegacyClient;
  int subscribed;       // its SUBSCRIBE or ADMIN_SUBSCRIBE was accepted
  char *server_id;      // a central server's identity, listed once its claim is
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
  // Registrations a central server's connection may hold; any other
  // connection holds one at most.
  QN_LM_CLIENT_SLOTS = 1024,
  // Registrations of all connections together.
  QN_LM_MAX_REGISTRATIONS = 4 * QN_LM_CLIENT_SLOTS,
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
// Whether the bytes waiting on the connection (as many as have come) hold
// a whole request (lm_request_shapes.cc).
bool lm_request_whole(int sock, const unsigned char *bytes, size_t n);
int disconnect_lm_socket(int sock, const char *reason);
int verify_version(const char *identity);
int consumePasswordString(int sock);
void dumpConnInfoForLegacyClient(int sock);
// 1 when the peer is on this host: it comes from a loopback address or one
// of the host's own.
int lm_peer_on_host(int sock);
// 1 when the connection holds a proved central-server claim, or its peer
// is on this host under the login manager's own account or root.
int lm_admin_peer(int sock);
// 1 when the peer's address is a loopback one or in the comma list.
int lm_peer_in_list(int sock, const char *list);

// Claims to serve a universe (lm_claims.cc). SET_DB_SERVER_INFO only holds
// the claim: the connection's next request must be DB_SERVER_PROOF, whose
// proof made with the installation key lets the claim on; any other request
// lets it lapse. A proved claim is stored as the connection's registration
// only after the login manager connected back to the first announced
// address and port and was greeted with WELCOME_ABOARD within 2 s (the
// longest it waits); while a proved registration of a live connection holds
// the universe, another connection's claim is refused. Refusals are logged.
//
// Reads the installation key into the login manager's memory, making it
// when it is missing: 0, or -1 with *why; *path the key file.
int lm_installation_key(std::string *path, bool *made, std::string *why);
// The received claim of SET_DB_SERVER_INFO, held for the proof; a claim that
// does not name the claimer (its first address is not the one the connection
// comes from, or for a loopback peer an address of this host), names no
// universe or comes on a connection already listed is refused at once.
void lm_take_claim(int sock, const char *universe, const char *hosts, int port, int kid_port, int inode);
// A request other than the proof came: a claim still held is refused.
void lm_claim_lapses(int sock);
// The connection opened or closed: its claim goes without a word.
void lm_forget_claim(int sock);
int serve_db_server_proof(int sock);
// The step a proved claim ends with: the check of the universe's holder,
// the connection back and the entry. 0 when it went on to the connection
// back, -1 when there was no claim held or the universe is another's.
int lm_list_claim(int sock);

// Identities. A connection that subscribes as a central server ("qn_server")
// is listed as one only once its claim to the universe its identity names is
// listed; until then it is an unidentified client.
void lm_take_identity(int sock, char *identity);
// Lists a held-back central server identity once the claim matches.
void lm_show_server_identity(int sock);
// 1 for a connection listed as a central server with a listed claim.
int lm_central_server(int sock);

// Registry, server directory and monitor feed.
void alloc_client_list(int sock);
void free_client_list(int sock);
int add_client(const char *identity, int sock);
void remove_client(int sock, int slot);
// The number of identities removed.
int remove_all_clients(int sock);
char *register_lm_client(int sock, int *number);
// DE_REGISTER: frees the first of the connection's registrations that the
// identity received names whole (itself, or itself with the connection
// number and server name a central server adds), never one it is a part of.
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
// The password mode in force afterwards (a lower mode is ignored).
int set_password_mode(int mode);
int get_password_mode();
// The autologin flag as set.
int set_autologin(int flag);
int get_autologin();
int verify_admin_version(const char *identity);
// The blank-separated words of a text.
int count_words(const char *text, std::string *fifth, std::string *third);

#endif
