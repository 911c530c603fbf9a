#ifndef ISSUES_GLOBALS_H
#define ISSUES_GLOBALS_H

// State of the Issues program that its parts share: the main list's items,
// the current group's attribute descriptors and states, the database's
// groups, the run-control settings and the edit lock.

#include <X11/Intrinsic.h>

#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "rc_params.h"

// The main list's items (the list filter counts the terminated ones of its
// last rebuild in Summary_terminated, list_filter.h).
extern file_summary_t **Summary;
extern int Summary_num;
// The current group's attribute descriptors and its number of states.
extern attr_desc_t **Attr;
extern int Attr_num;
extern int Num_possible_states;
// The state names of the current group (its STATE descriptor's choices;
// NULL without one).
extern char **Possible_states;
// The database's groups, and the index of the current issues group.
extern char **Group;
extern int Num_groups;
extern int Issue_group_num;
// The user's run-control settings.
extern rc_param_t Rc_param;
// 1 while an issue is being created or modified: one edit at a time.
extern int Constipated;
// Least delay, in milliseconds, before a server notice is acted on
// (QUARN_MIN_TIMEOUT).
extern int Min_timeout;
// The application context.
extern XtAppContext Ctx;

#endif
