#ifndef QN_ATTR_TYPES_H
#define QN_ATTR_TYPES_H

// Attribute descriptors: what attributes the items of a group carry. The
// array of them is read from the group's Attributes file and sent to clients.

#include <cstdint>
#include <ctime>

// One byte on the wire and in item records.
typedef unsigned char qn_boolean_t;

// Type codes. Fixed width: a received descriptor may carry a code outside
// the table, which is kept and ignored.
enum attr_type_t : int32_t {
  ONE_OF_MANY = 90,
  ONE_OF_MANY_STACK = 91,
  X_OF_MANY = 92,
  TEXT_FIELD = 93,
  CHECK_BOX = 94,
  STATE = 95,
  STATE_TEXT = 96,
  BINARY = 97,
  LABEL = 98,
  TIME_STAMP = 99,
  X_OF_MANY_LIST = 100,
  ONE_OF_MANY_LIST = 101,
  TEXT = 102,
  TEXT_PANE = 103,
};

struct check_attr_desc_t {
  qn_boolean_t dflt;
};

// Also the part of TEXT.
struct text_attr_desc_t {
  int max_len;
  int nWidth;
  int nHeight;
  qn_boolean_t required;
};

// LABEL and TEXT_PANE.
struct label_attr_desc_t {
  int max_len;
  char *value;
};

// The choice kinds and STATE. choice_file_list is parallel to
// choice_string, or NULL when choice files are not tracked.
struct list_attr_desc_t {
  int num_choices;
  char **choice_string;
  int num_rows;
  char **choice_file_list;
};

struct time_attr_desc_t {
  char *fmt;
  int has_time;
  int inc;
  int preload;
  int update;
  int required;
  int verify;
  int writable;
  char *state;
};

// One attribute. Only the part of its type is set, the others are NULL.
typedef struct _attr_desc_t {
  attr_type_t type;
  char *label;
  check_attr_desc_t *c_info;
  text_attr_desc_t *t_info;
  label_attr_desc_t *lbl_info;
  list_attr_desc_t *l_info;
  time_attr_desc_t *time_info;
  struct _attr_desc_t *next;
} attr_desc_t;

// One attribute value of an item; the member in use follows from the type
// of the descriptor at the same index.
typedef union {
  short oom_index;             // one-of-many kinds: the chosen choice
  time_t time_stamp;          // TIME_STAMP: seconds, 0 or below = none
  qn_boolean_t checked;       // CHECK_BOX
  qn_boolean_t *xom_selected; // x-of-many kinds: one flag per choice
  char *text_string;          // TEXT_FIELD, TEXT, TEXT_PANE
  char *label_string;         // LABEL
  char pad[8];
} attr_val_t;
static_assert(sizeof(attr_val_t) == 8, "an attribute value is 8 bytes");

// Releases every descriptor of a NULL-terminated array with its label and
// its part, then the vector. NULL is allowed.
void qn_free_attr_desc_array(attr_desc_t **array);

#endif
