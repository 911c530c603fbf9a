#ifndef QN_SERVER_WEB_SLOTS_H
#define QN_SERVER_WEB_SLOTS_H

// The slot table of web sessions and reconnect entries, and the lists made
// from it. It calls no other unit of the server; web_sessions.h opens,
// lapses and frees the slots.

#include <ctime>

// The result codes and the kinds of Z_STORE_FILE are in client_server.h.
// Slots of Z_Connection; slot 0 is never used.
enum { Z_TABLE_SIZE = 1024 };

// One web session (reconnect_num 0) or one reconnect entry (reconnect_num
// and reconnect_id set). connected and active hold the slot number while
// the slot is registered and in use.
struct z_connection_t {
  int connected;
  int active;
  char *id_string;
  char *zuser;
  char *password;
  char *zid;
  char *z_fs_fname;
  time_t zts;
  time_t z_lm_to;
  time_t z_active_to;
  char *reconnect_id;
  int reconnect_num;
};

extern z_connection_t *Z_Connection;

bool valid_slot(int slot);
// The first slot not in use, or 0 when none is free.
int free_slot();
// The slot's texts are freed and its fields cleared.
void clear_slot(z_connection_t &z);

// New NULL-terminated arrays of copies, in slot order: the reconnect
// identities, and the identities of the web sessions registered (1) or
// lapsed (0).
char **get_disconnected_clients();
int get_num_disconnected_clients();
char **get_web_session_clients(int registered);
int get_num_web_session_clients(int registered);

#endif
