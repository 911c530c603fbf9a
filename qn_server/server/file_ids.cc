// The file-id calls of the universe load. The Mapping table itself, its
// rebuild and the id queue are not kept yet: every loaded id stands as read.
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
