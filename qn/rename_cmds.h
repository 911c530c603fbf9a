#ifndef RENAME_CMDS_H
#define RENAME_CMDS_H

// Renaming a file or a folder of a versions group, and making a new folder
// in one. A rename is checked and carried out by the server when it grants
// the proposal; a new folder is made under the group's introduction baton.

#include "cmd_table.h"

// 0 renamed (also when only the history could not be written); 1 refused;
// a before-script's status; the failure code of a failed exchange.
int do_rename(const char *old_name, const char *new_name, const char *group);
// 0 made; 1 refused; a before-script's or the server's non-zero result.
int do_new_folder(const char *group, const char *folder);

// The command-table handlers of rename and new_folder.
int cmd_rename(const cmd_run_t &run);
int cmd_new_folder(const cmd_run_t &run);

#endif
