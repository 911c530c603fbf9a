#ifndef REPORT_FILTER_H
#define REPORT_FILTER_H

// Whether an item of the list the report engine is bound to passes the
// loaded report filter (report_engine.h): folders, terminated items, the
// tests of versions groups (binary flag, name pattern, availability,
// check-in range), then every attribute the filter selects.

#include "qn_sum_types.h"

// One flag per attribute of the engine: the loaded filter tests it. Made
// by get_rpt_filter_selections, after a filter load and before a report.
extern int *rpt_filter_selected;

// The state matcher every program primes the engine with: non-zero when the
// item's current state (state num_states - 1) is among the mask's bits. An
// item without a state, or in a state beyond the 32 the mask holds, never
// matches.
int rpt_filter_state_matcher(file_summary_t *issue, int val);

// Derives rpt_filter_selected from the loaded filter. Returns 0.
int get_rpt_filter_selections();

// 1 when item i of Rpt_Sum passes the loaded filter, else 0.
int validate_rpt_filter(int i);

// The kind of the current group: issues; versions (files); threads or
// projects.
int is_issues_program();
int is_versions_program();
int is_threads_program();

#endif
