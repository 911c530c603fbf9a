#ifndef ADMIN_ATTR_DEFS_H
#define ADMIN_ATTR_DEFS_H

// A group's definition as the administration tool edits it: one record per
// attribute with its values, the glyph and permission entries of each value,
// its field-sensitivity rules, its time-stamp settings and its promoters.
// The records and their texts are heap memory owned by the request that
// received them.

// The transition from the value that holds the list to one value of the
// attribute: who may make it and whom to mail.
struct attr_permissions {
  char *to;
  char *who;
  char *email;
};

// A field-sensitivity rule: while the attribute holds value, the attribute
// at attr_index is read-only for who.
struct attr_insensitive {
  int delete_flag;
  char *value;
  char *who;
  int attr_index;
};

struct attr_timestamp {
  char *setting;
  char *selection;
  int auto_inc;
  int auto_load;
  int auto_update;
  int required;
  int writeable;
};

// One value of a choice attribute.
struct attr_value_list {
  char *choice_file;  // the choice file it comes from; "" for the Attributes line
  char *value;        // after the edit
  char *orig_value;   // before the edit; "" for a new value
  int new_flag;
  int delete_flag;
  int rename_flag;
  char *file;         // its glyph file; "" for none
  // NULL, or one entry per value of the attribute, in their order.
  attr_permissions *permission_list;
};

struct group_attr_table {
  int type;           // attr_type_t
  char *type_desc;    // the type's name as the Attributes file writes it
  char *orig_label;   // "" for a new attribute
  char *label;
  int dirty_flag;
  int new_flag;
  int delete_flag;
  int rename_flag;    // also set when one of its values was deleted or renamed
  int length;         // TEXT_FIELD
  int checkbox;       // CHECK_BOX and BINARY default
  char *text;         // LABEL and TEXT_PANE
  int value_list_count;
  attr_value_list *value_list;
  int insensitive_count;
  attr_insensitive *insensitive;
  attr_timestamp timestamp;
  char *promoters;    // comma-separated, versions groups
};

// Frees every text of the entry and its value, permission and rule arrays,
// and clears it.
void free_attr_entry(group_attr_table *entry);
// Frees the definition's entries and the array; *table becomes NULL and
// *count 0.
void free_group_attr_info(group_attr_table **table, int *count);

// Receives a definition as ADMIN_PUT_ATTR_INFO sends it (the issues flag,
// the count, the attributes, then their values, rules and promoters).
// Counts are checked before anything is kept for them, and memory follows
// the items that arrive. 0 with *table and *count set, or the transfer code
// (803 for a count out of range or an absent string) with nothing kept.
int recv_group_attr_info(int sock, int *issues, group_attr_table **table, int *count);

#endif
