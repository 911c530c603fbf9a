#ifndef QN_SERVER_ITEM_CHANGES_H
#define QN_SERVER_ITEM_CHANGES_H

// Introductions and modifications of a group's items: reservations, the
// group's introduction baton and pending list, and what a connection held
// when it ends.

#include <string>

#include "client_server.h"

// The request handlers; each needs a subscribed group and returns 0, or the
// transfer failure upon which the dispatcher ends the connection.
int intro_request(int sock, const request_t *req);
int intro_complete(int sock, const request_t *req);
int mod_request(int sock, const request_t *req);
int mod_update(int sock, const request_t *req);
int mod_complete(int sock, const request_t *req);
int mod_release_lock(int sock, const request_t *req);
// What an ending connection held: its reservations in every group, and a
// group's baton with the pending introduction (logged with the names). 0.
int drop_reservations(int sock);
// Whether the connection may write the files of the item of group g (an
// issue's text panes and attachments): it holds the item's reservation or
// proposed it in the group's pending introduction, or it completed the
// item's reservation or introduction last, and since then nobody has
// reserved the item and the connection has reserved or introduced nothing
// else.
bool writes_item_files(int sock, int g, const std::string &name);
int drop_baton(int group);
// The connection ends: what it held goes with it, in every group, so that
// the next connection on this descriptor does not inherit it.
void release_item_holds(int sock);

#endif
