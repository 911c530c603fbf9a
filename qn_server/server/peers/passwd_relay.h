#ifndef QN_SERVER_PASSWD_RELAY_H
#define QN_SERVER_PASSWD_RELAY_H

// Handlers of the user and password requests relayed to the login manager.
// Each reads its items, answers one item and returns 0, or the transfer
// code of a failed step with the client (logged; nothing more is answered).
// A user name or password that is empty or longer than its 16-character
// field is refused with INVALID_INPUT (qn_passwd.h) and nothing is asked.
// SET_USER_PW_INFO and SET_USER_INFO are relayed only for a connection that
// acts for a proved user or a peer of this host under the server's account
// or root (request_rights.h); any other gets 1.

#include "client_server.h"

int do_validate_user(int sock, const request_t *req);
int send_user_group(int sock, const request_t *req);
int do_set_pw_info(int sock, const request_t *req);
int do_set_user_info(int sock, const request_t *req);
int passwd_file_exists(int sock, const request_t *req);
int get_pwd_mode(int sock, const request_t *req);
// An old client's validation: one scrambled text "user:password"; the
// answer as for VALIDATE_USER. No request code leads here.
int LEGACY_do_validate_user(int sock, const request_t *req);
// TALLY_PORT: a metrics client's login; 0 and a daemon grant for a user on
// the "TALLY_PORT" access list, else 309-312, 325 or 326.
int do_tally_port(int sock, const request_t *req);

#endif
