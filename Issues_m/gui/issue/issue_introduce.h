#ifndef ISSUE_INTRODUCE_H
#define ISSUE_INTRODUCE_H

// A new issue's submission, from OK or Apply in a window composing it to
// the issue in the group. The first half checks the form, chooses the
// issue's number, takes the group's introduction baton on the central
// server, writes the issue's snapshot, exports the issue to the agent and
// has the agent run the group's scripts and store version 1.1; it returns
// with every window busy. The second half, when the agent answers,
// completes the introduction on the server (which tells every program of
// the group), stores the two panes, has the agent run the after-script and
// turns the window into a review window of the new issue, or closes it.
//
// One submission at a time (Constipated), so the module keeps its state to
// itself.

#include "qn_daemon.h"
#include "qn_sum_types.h"

struct issue_form;

// Starts the submission of the window's new issue; dismiss 1 closes the
// window after a successful end.
void introduce_new_issue(struct issue_form *ip, int dismiss);
// Checks that the user may create issues and hands the issue, whose name
// the baton holds, to the agent.
void do_introduce(struct issue_form *ip, file_summary_t *item);
// The agent's answer: success, and any other outcome.
void intro_success(qn_response_t *response);
void intro_failure(qn_response_t *response);
// The second half; succeeded 1 when the agent stored the issue.
void intro_done(int succeeded, qn_response_t *response);

// How long a request waits before asking again while another program holds
// the group's baton.
enum { INTRO_RETRY_PAUSE_MS = 200 };

#endif
