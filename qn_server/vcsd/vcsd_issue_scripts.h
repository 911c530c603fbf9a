#ifndef VCSD_ISSUE_SCRIPTS_H
#define VCSD_ISSUE_SCRIPTS_H

// The issue groups' site scripts and the site's mail commands, run by the
// daemon for the issue operations of VCS_COMMAND (create 49, modify 50,
// after-script 51) on behalf of clients that cannot run them themselves.

#include "actions_table.h"

// The issue operations a request's `operation` names.
enum {
  ISSUE_OP_CREATE = 0,
  ISSUE_OP_MODIFY = 1,
  ISSUE_OPS = 2,
};

// Script slots by operation: [op][0] local (the ones the daemon runs),
// [op][1] remote (loaded, never run here).
extern before_after_t Issue_scripts[ISSUE_OPS][2];

// The callback of load_action_scripts: CREATE.APPLY, MODIFY.APPLY,
// CREATE.REMOTE and MODIFY.REMOTE in any letter case fill their slot with
// both texts path-expanded; other ids are ignored.
void set_issues_actions(const char *id, const char *before, const char *after);
// Empties every slot and loads them from the current group's Actions file.
void load_issue_scripts();

// The local before-script of an operation, NULL when there is none (or the
// operation has no scripts).
const char *issue_before_script(int operation);
const char *issue_after_script(int operation);

// Runs a before-script through the command log with QUARN_ACTION set and
// the copy and the address as one word each: its exit status.
int run_issue_before(int operation, const char *copy, const char *email);
// Starts an after-script in the background through the command log with
// QUARN_ACTION set, the file and the address as one word each; the file is
// removed when the script ends. Does not wait.
void start_issue_after(int operation, const char *file, const char *email);
// Runs the site's mail command (qn_issue_intro_mail or qn_issue_mod_mail)
// with the request's file name, the address, the version and the pid, each
// one word: its exit status.
int run_issue_mail(const char *command, const char *filename, const char *email, const char *version, int pid);

#endif
