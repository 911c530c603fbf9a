#ifndef ISSUE_MODIFY_H
#define ISSUE_MODIFY_H

// A modification of an existing issue, from OK or Apply in a window in
// modify status to the server's record of it. The first half checks the
// form, records the approvals of a state change, writes the issue's
// snapshot, exports the issue to the agent and has the agent run the
// group's scripts and store the new version; it returns with every window
// busy. The second half, when the agent answers, sends the server the new
// summary with its history reason and the two panes, has the agent run the
// after-script, ends the reservation (which tells every program of the
// group) and puts the window back into review, or closes it.
//
// One modification at a time (Constipated), so the module keeps its state
// to itself.

#include "qn_daemon.h"

struct issue_form;

// Starts the modification of the window's issue; dismiss 1 closes the
// window after a successful end. Returns 0.
int modify_old_issue(struct issue_form *ip, int dismiss);
// The agent's answer: success, and any other outcome (the summary is then
// restored as it was before the form was read).
void mod_success(qn_response_t *response);
void mod_failure(qn_response_t *response);
// The second half; succeeded 1 when the agent stored the version.
void mod_done(int succeeded, qn_response_t *response);
// Frees the copy of the summary taken at the start of an attempt.
void cleanup_tmp_item();

#endif
