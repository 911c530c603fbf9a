#ifndef QN_SUMMARY_ARRAY_H
#define QN_SUMMARY_ARRAY_H

// The items of the current group (made current with qn_set_group) as one
// summary array, read from and written to the group's Info tree.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Reads every item below the group's Info directory into a new
// NULL-terminated array sorted by sort key (any array passed in is freed
// first); an item whose Info file cannot be read is left out. A group
// without an Info directory has no items. 0, or 1 when the Info directory
// cannot be read.
int qn_read_file_summary_array(attr_desc_t **attr, file_summary_t ***array, int *count);
// Writes the Info file of every item of the NULL-terminated array, in order,
// and stops at the first that cannot be written. A directory item has no
// Info file of its own and is passed over. 0, or that write's code.
int qn_write_file_summary_array(attr_desc_t **attr, file_summary_t **array);

#endif
