#ifndef ISSUE_DATA_H
#define ISSUE_DATA_H

// The issue data the pages share: a new issue with the site's preset values,
// one issue fetched by name, and the table of every issue of the group.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Every issue summary of the group, NULL-terminated; empty (NULL) until a
// page asks for it with update_issue_table.
extern file_summary_t **Issue_table;
extern int Issue_count;

// The PRELOAD scripts of the group's Actions table, as set_issues_actions
// keeps them ("" for none).
enum { PRELOAD_CMD_SIZE = 8192 };
extern char Preload_cmd[PRELOAD_CMD_SIZE];
extern char Preload_after_cmd[PRELOAD_CMD_SIZE];

// *item := a new, empty issue of the group. In the rules' issues group the
// PRELOAD script, when the group has one, presets its values: it writes
// "label<TAB>value" lines into the file QUARN_PRELOAD names (made afresh in
// the web working directory and removed afterwards); a script that fails
// leaves the empty values. 0.
int make_new_item(file_summary_t **item);
// The callback of load_action_scripts: keeps the PRELOAD pair (the operation
// compared without regard to case), expanded.
void set_issues_actions(const char *operation, const char *before, const char *after);
// *item := the named issue: 1 when the server knows it and it is not
// terminated; 0 when it does not know it or it is terminated; else the
// transfer code of the failed step.
int get_info(const char *name, file_summary_t **item);
// Fetches every issue of the group into Issue_table, or fetches them again
// and merges them into it. A failed fetch ends the run.
int update_issue_table();

#endif
