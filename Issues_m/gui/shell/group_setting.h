#ifndef GROUP_SETTING_H
#define GROUP_SETTING_H

// The current issues group: the subscription and what the group brings
// (descriptors, states, roles, options, sensitivity, start directory,
// PRELOAD scripts), and the main window's title. The Groups menu and the
// switch to another group are the database switch's (database_switch.h).

#include "actions_table.h"

// The group's PRELOAD action scripts, expanded.
extern before_after_t Scripts;

// The database's issues groups.
int issues_group_count();
// What the Groups menu and the title call an issues group: the
// defaultGroupString resource for the main one, else its own name after
// "++ISSUES++.".
const char *group_label(const char *group);
// Makes the group current: subscription, descriptors, tables, directory.
void set_group(int index);
// The main window's title for the group.
void set_title_bar(int index);
// The group's PRELOAD scripts, and QUARN_PRELOAD for them.
void load_client_actions();
void set_issues_actions(const char *operation, const char *before, const char *after);

#endif
