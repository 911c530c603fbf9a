#ifndef BUMP_CMD_H
#define BUMP_CMD_H

// Raising the release (major) number of a file, thread or project: the
// version store makes a delta that starts a higher release, and the item's
// latest version and first state version move to it.

#include "cmd_table.h"

// Bumps item index of Summary with the title and the related issues
// (NULL-terminated); version is the new release asked for, or NULL to let
// the store choose the next one. 0 bumped; 1 a version refused; -1 or -2 a
// reservation refused or failed; a failed before-script or daemon step
// gives its code after the reservation is completed.
int bump_it(int index, const char *title, char **issues, const char *version);

// The command-table handler of bump.
int cmd_bump(const cmd_run_t &run);

#endif
