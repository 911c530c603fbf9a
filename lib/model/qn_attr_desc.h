#ifndef QN_ATTR_DESC_H
#define QN_ATTR_DESC_H

// The group's Attributes file and its choice files, read into a descriptor
// array; the obsolete attribute labels; the file-type attribute of an item;
// lookups over the table of type names.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Most choices one attribute may have.
#define QN_MAX_CHOICES 1024

// A choice being collected, with the base name of its choice file (NULL
// when it was written in the Attributes line or files are not tracked).
typedef struct _attr_choice_item_t {
  char *choice;
  char *file;
  struct _attr_choice_item_t *next;
} attr_choice_item_t;

// A label marked obsolete by a BINARY line: the label followed directly by
// the name of the group whose Attributes file said so.
typedef struct _obsoleted_attrs_t {
  char *label;
  struct _obsoleted_attrs_t *next;
} obsoleted_attrs_t;

// Reads the current group's Attributes file (File_attr_desc when that is
// missing). Releases the caller's array first; 0 with the new NULL-terminated
// array and its count, or 1 after the messages with *attr_desc_array NULL.
// With track_choice_file the choice-file name of every choice is kept.
int qn_read_attr_desc_array(attr_desc_t ***attr_desc_array, int *num, int is_issue_group, int track_choice_file);

// Appends the choices of a choice file to the list and the count; 0, or 1
// after a message.
int load_attr_choices(const char *filename, int track_choice_file, attr_choice_item_t **list, int *cnt);
// Releases a choice list.
void free_attr_choice_list(attr_choice_item_t *list);

// Sets one time-stamp key ("P=yes", "I=3", ...); 0, or -1 after a message.
int parse_time_val(time_attr_desc_t *time_info, const char *token);

// 1 when a BINARY line of the current group's Attributes file marked the
// label obsolete.
int is_obsoleted_attr(const char *label);
void free_obsoleted_attrs();

// Releases the strings of a NULL-terminated vector and the vector.
void free_strings(char **strings);

// Records the item's file-type attribute (the first one-of-many attribute
// labelled filetype or file_type) and its choice of it; -1 and -1 when the
// group has none. Returns 0.
int set_ft_index(file_summary_t *item, attr_desc_t **attr_desc);

// Lookups over the table of type names (rows in a fixed order).
int attr_desc_to_type(const char *name);
const char *attr_type_to_desc(int type);
int attr_index_to_info(int row, const char **name, int *issues_only);
int attr_type_check(int type);
int attr_changeable_type(int row, const char **name, int type);

#endif
