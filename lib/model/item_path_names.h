#ifndef ITEM_PATH_NAMES_H
#define ITEM_PATH_NAMES_H

// The one rule for an item's name as a path inside its group (and the
// paths built from it in the group's areas, a work directory or a fetched
// tree).

#include <string>

// Whether the name may be used as a path below a directory: not empty, not
// absolute, no empty, "." or ".." component, and no control character (a
// TAB or line end would split the lines of the History, Mapping and
// Activity files that name it).
bool qn_item_path_ok(const char *name);
inline bool qn_item_path_ok(const std::string &name)
{
  return name.find('\0') == std::string::npos && qn_item_path_ok(name.c_str());
}

// The same rule but for the control characters, which it lets through.
// The central server's introductions take such a name and leave it to the
// Mapping, whose append refuses the completion whole when the name cannot
// stand on one of its lines.
bool qn_item_path_shape_ok(const char *name);

#endif
