#ifndef ISSUE_SUBMISSION_H
#define ISSUE_SUBMISSION_H

// What a new issue's submission and an existing issue's modification share
// while the agent works on the window's issue: the window manager's close
// held, the issue's variables exported to the agent and emptied again, and
// the test of the title.

#include "qn_sum_types.h"

struct issue_form;

// While a submission runs the window manager's close does nothing; given
// back, it closes the window again.
void hold_submission_close(struct issue_form *ip);
void give_submission_close_back(struct issue_form *ip);

// The issue's variables set in this process and in the agent, and emptied
// in both, each between the agent socket's monitor calls.
void export_issue_to_agent(file_summary_t *item);
void clear_issue_export();

// The mail destinations of a state change (extra, as the group's
// Permissions table gives them) expanded into dest, cut to fit after the
// last whole address with a debug line beginning with who.
void submission_destinations(const char *who, const char *issue, const char *extra, char *dest);

// The panes as they will be stored, read from the window and reflowed,
// become the window's stored texts; the ones they replace are kept in
// saved (what was kept there before is dropped).
void take_window_panes(struct issue_form *ip, char *saved[2]);
// The window's stored pane texts kept from before an attempt (saved):
// given back to the window when restore, else dropped; saved ends empty.
void give_saved_panes_back(struct issue_form *ip, char *saved[2], bool restore);

// The item's title (its first attribute's text), NULL when the first
// attribute holds no text.
const char *submission_title(const file_summary_t *item);
// Whether a title is missing: NULL, empty or blanks and tabs alone.
bool title_is_blank(const char *text);

#endif
