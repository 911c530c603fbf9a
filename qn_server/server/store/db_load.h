#ifndef QN_SERVER_DB_LOAD_H
#define QN_SERVER_DB_LOAD_H

// The universe load: every group's name, attribute descriptors and item
// summaries read into the group records (groups.h) before the first client
// is served, with the few repairs the load makes on disk.

#include "qn_sum_types.h"

int read_universe();
// After a failed read_universe: one line naming the folder and the file it
// could not load ("" when it said nothing).
const char *load_failure();
// The group directories of the universe: new NULL-terminated names; 0 or
// an error result.
int qn_load_groups(char ***names, int *count);
// The digits of an issue's name read as one number, capped at INT_MAX; 0.
int extract_issue_number(const char *name, int *number);
int get_highest_issue_number(file_summary_t **items, int count);
// Brings the group's Delete area up to the current layout.
int update_delete_dir(const char *group);

#endif
