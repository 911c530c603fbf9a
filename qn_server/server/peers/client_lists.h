#ifndef QN_SERVER_CLIENT_LISTS_H
#define QN_SERVER_CLIENT_LISTS_H

// The client lists that GIMME_CLIENTS and the administration monitor get.

// The registered connections and web sessions (*active) and the lapsed web
// sessions (*inactive).
void count_clients(int *active, int *inactive);
// The three lists: registered clients, reconnect entries, lapsed web
// sessions. 0, or the transfer code of a failed send.
int give_clients(int sock);
void free_clients(char **array);

#endif
