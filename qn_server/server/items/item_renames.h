#ifndef ITEM_RENAMES_H
#define ITEM_RENAMES_H

// Renames of an item, or of a folder with everything in it, inside its group:
// the files, the archive and the file ids move; the group then holds a
// terminated item under the old name and a live one under the new.

#include <vector>

#include "client_server.h"
#include "qn_sum_types.h"

// 0 when the item may be changed; -1 not in the group (or terminated); -2
// reserved; -3 its Info file is not writable; -4 its History file is not;
// -5 checked out. The reason goes to the error text.
int verify_file_mod_state(file_summary_t **items, const file_summary_t *item, int group, const char *asker);
// 0 when the item's name may be used; -1 a live item has it; -2 the Info
// file cannot be written; -3 the History file cannot.
int verify_file_intro_state(file_summary_t **items, const file_summary_t *item, int group, const char *asker);

// Moves a folder of group g and its members' files and ids. 0 with *set
// holding, for the folder and each live member, a live copy under the new
// name and a terminated copy under the old; -1 no such folder; -3 a member
// may not be changed; 5, 6 or 7 the Mapping could not be begun, read or
// written; or the result of moving the files.
int rename_folder(int g, const char *new_group, const char *new_folder, const char *old_group,
                  const char *old_folder, std::vector<file_summary_t *> *set);

// RENAME_ID_INFO: the id, the count (2) and the two items; answers 0
// renamed, -1 the item may not be changed, -2 the new name may not be used,
// -3 the rename failed. After 0 the reasons and issues follow; the answer
// SUCCESS_RESPONSE 1 comes once the History and Info files are written.
int rename_id_info(int sock, const request_t *req);

#endif
