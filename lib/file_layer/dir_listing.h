#ifndef DIR_LISTING_H
#define DIR_LISTING_H

// The order and the group selection of directory listings made with
// qn_scandir: the central server's list of groups and the administration
// daemon's listings.

#include "qn_file.h"

// Names beginning with '+' after all others; byte order within each set.
int my_alphasort(const void *a, const void *b);

// The directory whose entries no_chafe judges; set before the scan.
void set_chafe_dir(const char *dir);
// A group directory: a name that does not begin with '.' and is a
// directory ("STAT ERROR IN no_chafe() on: %s\n" when its status cannot be
// read).
int no_chafe(const struct qn_direct *entry);

#endif
