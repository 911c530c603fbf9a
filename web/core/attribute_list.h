#ifndef ATTRIBUTE_LIST_H
#define ATTRIBUTE_LIST_H

// The ATTRIBUTE list of the rules (rules.h) as the pages walk it: the
// attributes of the issues group a page shows, in the order it shows them,
// with the pseudo-entries "~ALL~" (the place of every attribute the list
// does not name), "~TEXT1~" and "~TEXT2~" (the two text panes).

#include <string>

#include "qn_attr_types.h"
#include "rules.h"

#define ATTR_ENTRY_ALL "~ALL~"
#define ATTR_ENTRY_TEXT1 "~TEXT1~"
#define ATTR_ENTRY_TEXT2 "~TEXT2~"

// Completes the list once per run, before a page walks it: without any
// ATTRIBUTE rule it is "~ALL~", "~TEXT1~", "~TEXT2~"; then every attribute
// of the group that the list does not name goes right after "~ALL~", in the
// group's order, with "~ALL~"'s setting. A second call changes nothing. 0.
int expand_attribute_list();

// The group's attribute of that label (Attr_descs) and its index, or NULL
// (and -1) when there is none.
const attr_desc_t *find_attribute(const std::string &label, int *index = nullptr);

// The pane an entry names: 1 for "~TEXT1~", 2 for "~TEXT2~", else 0.
int text_pane_entry(const std::string &name);

#endif
