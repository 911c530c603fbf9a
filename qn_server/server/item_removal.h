#ifndef ITEM_REMOVAL_H
#define ITEM_REMOVAL_H

// Removing a terminated item's files from the database into the group's
// Delete area. 0, or non-zero after appending the reason to the error text;
// the item then stays as it was.

int remove_from_db(const char *group, const char *name, const char *version, int id, int branch, int binary);
// Also -1 when the folder is not empty.
int remove_folder_from_db(const char *group, const char *folder);

#endif
