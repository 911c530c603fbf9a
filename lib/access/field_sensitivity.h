#ifndef FIELD_SENSITIVITY_H
#define FIELD_SENSITIVITY_H

// The group's Insensitive table: a field of the issue form is read-only for
// some users while another attribute holds a given value.

#include "qn_attr_types.h"

// One rule, in file order.
typedef struct _sens_t {
  char *attr_name;     // label of the controlling attribute
  int val_index;       // its value: a choice index, or the check-box number
  char *ins_name;      // label of the attribute made read-only
  int applies_to_user; // the rule's who-list matched the user at load
  int is_check_box;    // the controlling attribute is a CHECK_BOX
  int is_list;         // it is an X_OF_MANY_LIST or ONE_OF_MANY_LIST
  struct _sens_t *next;
} sens_t;

// The rules loaded last; NULL when there are none.
extern sens_t *Sens_table;

// Loads Sens_table from the Insensitive table when descriptors are given and
// the universe or group changed. Bad lines are reported and skipped.
void load_sensitivity_table(attr_desc_t **attr);
// Empties Sens_table; the next load reads the table again.
void free_sens_table();

// The index of the attribute with this label, or -1.
int get_attr_index(attr_desc_t **attr, const char *label);
// The index of a value of attribute `index`: the position among its choices
// for the choice kinds and STATE, the number written (decimal digits only)
// for a CHECK_BOX; -1 when the value is not valid.
int get_attr_val_index(attr_desc_t **attr, int index, const char *value);

#endif
