#ifndef FILE_IDS_H
#define FILE_IDS_H

// The file-id calls the universe load and the introductions make: the
// Mapping table read at the start, ids of removed items entered again, and
// new ids for items that have none.

#include "qn_sum_types.h"

int load_file_id_table();
void rebuild_deleted_map(const char *group);
// 1 when the item's id matches the table.
int valid_id(const file_summary_t *item);
void queue_id_setting(int group, file_summary_t *item);
void flush_id_queue();
// Makes sure the item has an id and the Mapping holds its entry; may set the
// item's id. 0, or non-zero after appending the reason to the error text:
// the item is then refused.
int append_id(file_summary_t *item, const char *group);

#endif
