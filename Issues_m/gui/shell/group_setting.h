#ifndef GROUP_SETTING_H
#define GROUP_SETTING_H

// The current issues group: the Groups menu, the subscription and what the
// group brings (descriptors, states, roles, options, sensitivity, start
// directory, PRELOAD scripts), and the window title.

#include "actions_table.h"

// The group's PRELOAD action scripts, expanded.
extern before_after_t Scripts;

// Fills the Groups menu, selecting the wanted group when an issues group
// has that name (else the first issues group); returns the selected index.
// Without any issues group the program ends with status 1.
int load_group_menu(const char *wanted);
// set_group with the group load_group_menu selects for the named index.
void init_group_setting(int index);
// Makes the group current: subscription, descriptors, tables, directory.
void set_group(int index);
// The main window's title for the group.
void set_title_bar(int index);
// The group's PRELOAD scripts, and QUARN_PRELOAD for them.
void load_client_actions();
void set_issues_actions(const char *operation, const char *before, const char *after);

#endif
