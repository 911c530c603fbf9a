#ifndef ISSUES_KID_H
#define ISSUES_KID_H

// Fills the Issues agent's script table from one line of the group's
// Actions file (the callback of load_action_scripts): the create and modify
// rows, local and remote columns; other ids are ignored.
void set_actions(const char *id, const char *before, const char *after);

#endif
