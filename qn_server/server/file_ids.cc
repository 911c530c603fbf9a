// The file-id calls of the universe load and the introductions. The Mapping
// table itself, its rebuild and the id queue are not kept yet: every id
// stands as read or sent.
#include "file_ids.h"

int load_file_id_table()
{
  return 0;
}

void rebuild_deleted_map(const char *)
{
}

int valid_id(const file_summary_t *)
{
  return 1;
}

void queue_id_setting(int, file_summary_t *)
{
}

void flush_id_queue()
{
}

int append_id(file_summary_t *, const char *)
{
  return 0;
}
