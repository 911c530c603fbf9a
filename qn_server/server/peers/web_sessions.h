#ifndef QN_SERVER_WEB_SESSIONS_H
#define QN_SERVER_WEB_SESSIONS_H

// Web sessions and reconnect entries: the life of the slots of web_slots.h
// (opened, renewed, lapsed and freed, with their login-manager
// registrations), the web program's files under the universe's Vantik
// directory, and the web session requests.

#include <string>

#include "client_server.h"

void alloc_z_connection_table();
// Start-up, before the load: the session files of an earlier run go.
void do_z_init();
// Registrations and sessions that ran out, at most once a minute.
void check_z_connect_status();
// The wait of one loop pass, shortened to the next expiry check while a
// slot is in use.
int z_wait(int seconds);
// A web login's session: the slot taken for the registered identity and
// the user, with its two limits in minutes and its new session id in
// *zid; 0 when no slot is free.
int open_session(const char *identity, const char *user, int lm_minutes, int active_minutes, std::string *zid);
int do_z_verify_zid(int sock, const request_t *req);
// Both serve only the slot whose session id Z_VERIFY_ZID took on the same
// connection (connection_t.z_slot): another slot gets an empty name, or the
// answer Z_LOGIN_REQUIRED, and nothing changes.
int do_z_store_file(int sock, const request_t *req);
int do_z_disconnect(int sock, const request_t *req);
int do_remote_disconnect(int sock, const request_t *req);
// Z_SUCCESS or Z_LOGIN_REQUIRED; *user (new text, "" when none) and *slot
// (0 when none) as read from the zid.
int veryify_z_user(const char *zid, char **user, int *slot);
// 1 when an entry was made for the connection's client.
int add_z_table_entry(int sock, int minutes);
// Takes the reconnect entry kept for the identity: its number, or 0.
int check_z_table_entry(const char *identity);
void free_z_user(int slot, int notify);
void free_all_z_users();

#endif
