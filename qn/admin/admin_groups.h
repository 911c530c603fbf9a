#ifndef ADMIN_GROUPS_H
#define ADMIN_GROUPS_H

// The groups a tool names to the daemon's table editors. A group is a plain
// name of a directory of the selected universe's domain directory whose
// real path lies inside the universe; its Tables and Info directories, when
// they exist, lie inside it too. Anything else is no group: nothing of it
// is read or written.

#include <string>

// Whether the name is such a group.
bool is_universe_group(const char *group);
// Makes the group current (qn_set_group) when it is one; false, and the
// current group unchanged, when not.
bool select_universe_group(const char *group);
// Whether the library's current group is one (it may have been made current
// by an earlier request, before the universe changed).
bool current_group_is_universe_group();

// A table file of the current group's Tables directory: "<Tables>/<name>".
std::string table_path(const char *name);

#endif
