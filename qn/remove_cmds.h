#ifndef REMOVE_CMDS_H
#define REMOVE_CMDS_H

// Removing a file, thread, project or issue, or a folder of a versions group
// with everything under it. Removal is logical: the item is marked
// terminated with a REMOVE history record, and the server takes it out of
// the group and moves its files into the group's Delete area.

#include "cmd_table.h"
#include "qn_sum_types.h"

// filename as given; index of the fetched item in Summary. 0 after a
// removal, a refusal or a "no"; a before-script's non-zero status.
int do_rm(const char *filename, int index, const char *group, int no_query);
// 0 after a removal or a refusal; 1 when a before-script failed; the
// failure of a member's update (the members removed before it stay
// removed).
int do_rm_folder(const char *folder, int index, const char *group, int no_query);

// The removal before-script of the item (the folder slot for a folder):
// its exit status, 0 when there is none. The after-script: its status is
// not used.
int do_rm_before(const file_summary_t *item);
void do_rm_after(const file_summary_t *item);

// The command-table handlers of rm and rm_folder.
int cmd_rm(const cmd_run_t &run);
int cmd_rm_folder(const cmd_run_t &run);

#endif
