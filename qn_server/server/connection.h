#ifndef QN_SERVER_CONNECTION_H
#define QN_SERVER_CONNECTION_H

// One slot of the central server's connection table, indexed by socket, and
// the values its fields take. Each unit that keeps per-connection state in
// it clears that state when the loop releases the connection.

#include <ctime>
#include <netinet/in.h>

#include "client_server.h"
#include "qn_cipher.h"

// The user word of an identity fits this many bytes with its NUL.
enum { QN_IDENT_USER_FIELD_SIZE = 64 };
// connection_t.peer_uid before the look-up.
enum : long { QN_PEER_UID_UNKNOWN = -2 };

struct connection_t {
  qn_boolean_t connected;
  qn_boolean_t z_connection;
  int group;
  char *id_string;
  char *server_db;
  char *server_host;
  int server_port;
  int server_kid_port;
  int inode;
  char *reconnect_id;
  int reconnect_num;
  int vcsd_port;
  int vcsd_active;
  time_t vcsd_req_pending;
  time_t vcsd_idle;
  int compress_flag;
  int dururuvoz_monitor;
  int mnLegacyClient;
  int isWwwServer;
  int isClientRunningExtApp;
  // The server started this client's agent (SPAWN_REMOTE_KID): a daemon lent
  // to the client admits this host's address on the connection as well.
  int spawned_agent;
  // The peer connected from an address of this host.
  int local_peer;
  // The peer's IPv4 address (network order; 0 when unknown).
  in_addr_t peer_addr;
  // The account of a peer of this host, as the kernel's socket table names
  // it, looked up once when first needed (QN_PEER_UID_UNKNOWN until then;
  // -1 when none was found).
  long peer_uid;
  // The user an admitted identity acts for ('_' for blanks, as the
  // identity writes it); empty before.
  char proved_user[QN_IDENT_USER_FIELD_SIZE];
  // This server's address on the connection as dotted text, taken when the
  // connection was accepted (it never changes while it lasts); empty when
  // it could not be read then.
  char own_address[INET_ADDRSTRLEN];
  // The user whose password this connection proved with VALIDATE_USER (empty:
  // none): the one whose password it may change without administering users.
  char validated_user[QN_CREDENTIAL_TEXT_MAX + 1];
  // The web session slot whose session id this connection showed with
  // Z_VERIFY_ZID (0: none): the only slot its Z_STORE_FILE and Z_DISCONNECT
  // serve.
  int z_slot;
  // How the connection was admitted (QN_ID_*).
  int identified;
  // The refusal reasons collected for this connection (GET_ERROR_STRINGS).
  char *error_text;
};

// Values of connection_t.identified.
enum {
  QN_ID_NONE = 0,
  QN_ID_ADMITTED = 1,   // admitted without asking the login manager
  QN_ID_REGISTERED = 2, // registered with the login manager
};

#endif
