#ifndef ITEM_REMOVAL_H
#define ITEM_REMOVAL_H

// Removing a terminated item's files from the database into the group's
// Delete area ("Archive/Delete", which mirrors the group), each under its
// name followed by "." and the removal time. 0, or non-zero after appending
// the reason to the error text; what was moved before the failure is put
// back.

struct qn_direct;

int remove_from_db(const char *group, const char *name, const char *version, int id, int branch, int binary);
// Removes an empty folder: its archive directory through the tool, then its
// Info, History and binary directories. -1 when the folder is not empty.
int remove_folder_from_db(const char *group, const char *folder);
// 1 for every name but "." and "..".
int dir_select_no_dots(const struct qn_direct *entry);

#endif
