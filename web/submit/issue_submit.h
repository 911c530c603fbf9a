#ifndef ISSUE_SUBMIT_H
#define ISSUE_SUBMIT_H

// The two commands that store what a user submitted on the issue form:
// "newissue" introduces a new issue, "modissue" modifies the issue the form
// showed. Each checks the user's right first, reads the form into the
// issue's summary, checks the state change against the group's
// Permissions, reserves the issue with the central server, writes the issue
// file (its Info form and both text panes) into the web working directory,
// has a borrowed version-control daemon put it into the version store with
// the group's scripts and mail, completes with the server, stores the panes
// and shows the issue list (or, after Apply, the issue's form again).
//
// Both answer a POST only (a link shows the list instead), and a run opened
// by an automatic login never reaches them (the login gate). Every failure
// ends the run with an error page; a reservation or a borrowed daemon is
// given back on every path, and the issue file never outlives the run.

#include <cstdio>
#include <string>

#include "qn_sum_types.h"

// "newissue" and "modissue".
int html_new_issue(int argc, char **argv);
int html_mod_issue(int argc, char **argv);

// Copies the submitted form into the summary, entry by entry of the
// completed ATTRIBUTE list. A value that is no choice ends the run (-1);
// a missing first title, a bad date: an error page, status 0. 0.
int read_issue_form(file_summary_t *item);
// Names the new issue (the group's next free number) and takes the group's
// introduction for it; every failure ends the run. 0.
int intro_request(file_summary_t *item);
// Reserves the issue for this connection; every failure ends the run. 0.
int mod_request(file_summary_t *item);
// Writes both panes, each after its separator line and reflowed, into the
// issue file and keeps their texts for the Latest files. 0.
int write_issue_text_panes(FILE *fp, file_summary_t *item);

// The texts write_issue_text_panes kept (pane 1 and 2 at 0 and 1).
extern std::string Pane_text[2];

#endif
