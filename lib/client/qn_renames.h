#ifndef QN_RENAMES_H
#define QN_RENAMES_H

// The requests only the command-line client sends: renaming an item (or a
// folder with everything in it) of the subscribed group, and making a new
// folder's directories. Each returns 0 or the transfer code of the failing
// step after the CHECK_RET line naming the stub; exceptions are stated.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Outcomes of a rename proposal in *result.
enum {
  QN_RENAME_GRANTED = 0,
  QN_RENAME_OLD_UNUSABLE = -1, // missing, reserved, checked out or not writable
  QN_RENAME_NEW_UNUSABLE = -2, // exists or not writable
  QN_RENAME_FAILED = -3,
};

// Proposes [old item, new item] (NULL-terminated) with the old item's file
// id; *result is the server's answer. Once granted the server has renamed
// the item and waits for qn_rename_update.
int qn_rename_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int id, int *result);
// The history reasons and linked issues of a granted rename: 0 when the
// server wrote them, 1 when it did not, or a transfer code.
int qn_rename_update(char **reason, char **issue_num);
// Makes the folder's Info, History, archive and binary directories in the
// group: the server's answer (0 made), or a transfer code.
int qn_new_folder(const char *group, const char *name);

#endif
