#ifndef QN_SERVER_ITEM_QUERIES_H
#define QN_SERVER_ITEM_QUERIES_H

// The loaded items' change stamps, and the queries answered from the loaded
// arrays: the items of a connection's group changed since a stamp, one item
// by name, and the thread names of a group.

#include <ctime>

#include "groups.h"
#include "qn_time.h"

// After the group's items were read: the bounds of their stamps.
void note_loaded_stamps(group_t &grp);
// Gives an item of the group (held or about to be merged in) a change
// stamp, the check-in time too when it has none yet; the only way a stamp
// is written after the load.
void stamp_group_item(group_t &grp, file_summary_t *item, const qn_time_t &stamp);
int give_since(int sock, time_t sec, time_t inc);
int give_item(int sock);
// GIMME_THREADS: the group and an optional thread name; the names of the
// group's threads (that one alone when named).
int give_threads(int sock);

#endif
