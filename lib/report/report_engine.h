#ifndef REPORT_ENGINE_H
#define REPORT_ENGINE_H

// The report engine: bound to a program's item list, it writes the report
// of the loaded format and filter. Its state, which the definitions reader,
// the filter, the writers and the report designer share, is report_state.h.

#include "report_state.h"

// Sort function: orders the *count item pointers of *array in place.
typedef void (*FSORT)(file_summary_t ***array, int *count);

// Binds the engine to the caller's list, descriptors and matcher by their
// addresses, and makes a new zeroed range per attribute.
void prime_rpt_filter(FSF s_func, file_summary_t ***sum, int *sum_num, attr_desc_t ***attr_desc, int *num_attr);
// Takes the current values of the primed sources. With First_time set it
// does nothing more and returns 1. Otherwise writes the report of the loaded
// format and filter into report_file_name: 1 when written (for a chart
// format, the chart's result), 0 when a chart found nothing to chart, -1 on
// an error; the message in Rpt_error_msg. A sorted report is written over a
// sorted copy of the list: the caller's array and records stay as they were.
int rpt_filter(int First_time, char *report_file_name);
// The sort function of the next reports (NULL: list order).
void set_rpt_filter_sort_func(FSORT func);

#endif
