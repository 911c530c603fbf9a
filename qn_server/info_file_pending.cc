/*
 * Defines both functions to fail with 1, leaving the item untouched.
 */
#include "info_file_link.h"

int qn_read_file_info(list_attr_desc_t *, attr_desc_t **, int, file_summary_t *, const char *)
{
  return 1;
}

int qn_write_file_info(list_attr_desc_t *, attr_desc_t **, int, file_summary_t *, FILE *)
{
  return 1;
}
