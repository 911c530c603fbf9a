#ifndef QN_LM_CONNECTION_H
#define QN_LM_CONNECTION_H

// One slot of the login manager's connection table, indexed by socket, and
// the login manager's bounds.

#include <ctime>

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
};

#endif
