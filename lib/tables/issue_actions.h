#ifndef ISSUE_ACTIONS_H
#define ISSUE_ACTIONS_H

// The action scripts of the issue programs (the Issues agent and the issue
// tools each keep their own table in their process) and the slave-site test
// of the current group, which the web interface asks too.

#include "actions_table.h"

// Rows and columns of the script table.
enum {
  ISSUE_ROW_CREATE = 0,
  ISSUE_ROW_MODIFY = 1,
  ISSUE_COL_LOCAL = 0,
  ISSUE_COL_REMOTE = 1,
};

// Row create or modify, column local or remote; "" for no script.
extern before_after_t scripts[2][2];

// Fills the script table from one line of the group's Actions file (the
// callback of load_action_scripts): CREATE.APPLY and ISSUE_CREATE.APPLY the
// local create scripts, MODIFY.APPLY and ISSUE_MODIFY.APPLY the local modify
// scripts, CREATE.REMOTE and MODIFY.REMOTE the remote ones; ids compared
// without regard to case, other ids ignored. The texts are stored after
// path expansion on this host.
void set_actions(const char *id, const char *before, const char *after);

// 1 when the current group's table file Sitetype begins with "S" or "s" (a
// slave site), else 0, also when there is no such file. The answer is kept
// until the current group directory changes.
int site_is_slave();

#endif
