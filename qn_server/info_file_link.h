/*
 * Declares one reader and one writer that work on the same item and description tables; each
 * returns 0 on success and nonzero on failure.
 */
#ifndef INFO_FILE_LINK_H
#define INFO_FILE_LINK_H

// The Info-file reader and writer the load calls.

#include <cstdio>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

int qn_read_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                      const char *override_filename);
int qn_write_file_info(list_attr_desc_t *state_info, attr_desc_t **attr_desc, int num_attr, file_summary_t *item,
                       FILE *alternate_fp);

#endif
