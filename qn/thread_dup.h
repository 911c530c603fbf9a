#ifndef THREAD_DUP_H
#define THREAD_DUP_H

// Duplicating a thread or project: one version of an existing one becomes
// version 1.1 of a new item of the same group.

#include "cmd_table.h"

// Copies version ver (NULL: the latest) of item index of Summary to
// new_name. 0; -1 refused by the server; 1 a failed exchange or a busy
// baton; else the version-store step's result.
int dup_it(int index, const char *group, const char *ver, const char *new_name, const char *title, char **issues);

// The command-table handler of dup.
int cmd_dup(const cmd_run_t &run);

#endif
