#ifndef AGENT_ACTIONS_H
#define AGENT_ACTIONS_H

// The one place the program builds its agent requests: perform takes an
// action number and that action's arguments, fills a request record for
// the current group and sends it through the agent link with the callbacks
// last set by perform_procs.
//
// Arguments by action (texts are const char *, flags and numbers int; the
// daemon flag, when non-zero, has the link borrow a version-control daemon):
//   12 file name, directory, revision, daemon flag
//   13 file name, directory, mail recipients, operation, origin, daemon flag
//   22 file name (may be ""), command line, unique id, daemon flag
//   25 file name, mail recipients, operation, origin, daemon flag
//   29 command line, list file
//   30 universe directory                       (no answer)
//   32 file name, mail recipients, operation    (no answer)
//   56 file name, directory, revision, daemon flag, second revision
// Mail recipients longer than the record's field (256 characters) are cut
// after the last whole address that fits. Any other number is reported and
// nothing is sent.

#include "agent_link.h"

void perform(int action, ...);
// The callbacks of the answers of the requests that follow.
void perform_procs(qn_response_fn on_success, qn_response_fn on_failure);

#endif
