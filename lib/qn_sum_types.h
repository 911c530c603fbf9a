#ifndef QN_SUM_TYPES_H
#define QN_SUM_TYPES_H

// Item summaries: one record per file, folder, thread, project or issue of a
// group, with one attribute value per descriptor of the group. Arrays of
// summaries are vectors of pointers ending with NULL.

#include <ctime>

#include "qn_attr_types.h"

// What the last merge did to an item.
typedef enum {
  ORIGINAL = 200, // untouched by the last merge
  NEW_GUY = 201,  // new, or new again after being terminated
  MODIFIED = 202, // replaced by a newer summary
} merge_t;

typedef struct _file_summary {
  time_t last_modified_sec;
  time_t last_modified_inc;
  time_t time_checked_in; // -1: not checked in yet
  merge_t merge_result;
  int reserved; // connection number of the client that reserved the item, 0 when free
  int level;    // number of '/' in filename
  int id;       // file id (versions groups)
  unsigned int mode; // stored execute bits: 1 owner, 2 group, 4 other
  unsigned int checksum;
  qn_boolean_t is_dir;
  qn_boolean_t is_a_branch;
  qn_boolean_t is_terminated;
  qn_boolean_t checked_out;
  qn_boolean_t is_binary;
  qn_boolean_t expand_keywords;
  qn_boolean_t meRejectedByFilter; // a client's list filter mark; never stored
  short num_branches;
  short num_states; // leading states that hold a text in blessed_version
  short fta_index;  // descriptor index of the file-type attribute, -1: none
  short ftc_index;  // the item's choice of it, -1: none
  short open;       // display mark of a client; never stored
  short numFileAttach;
  // The fields above form the fixed part of the network form.
  char POINTER_OFFSET;
  char *filename;
  char *sortname;
  char *latest_version;
  char *owner;
  char **blessed_version; // one slot per state; NULL without a STATE attribute
  attr_val_t *attr_val;   // one value per descriptor
  char *parent;
} file_summary_t;

// An empty item with the values of a new one; the caller names it and sets
// its sort key. Returns 0.
int make_new_item(file_summary_t **item, attr_desc_t **attr_desc, int attr_num);
// The same, modified at the time given instead of the server's clock: no
// request is made. For records that are filled from another item or from a
// form at once, whose time is never read.
int make_new_item_at(file_summary_t **item, attr_desc_t **attr_desc, int attr_num, time_t modified);
// Makes new_item a deep copy of old_item, releasing what it held. Returns 0.
int copy_item(file_summary_t *old_item, file_summary_t *new_item, attr_desc_t **attr_desc, int attr_num);

void qn_free_attr_val(attr_desc_t **attr_desc, attr_val_t *attr_val);
// Releases what the item owns and leaves the record.
void qn_free_summary_info(attr_desc_t **attr_desc, file_summary_t *item);
void qn_free_summary_item(attr_desc_t **attr_desc, file_summary_t *item);
void qn_free_summary_array(attr_desc_t **attr_desc, file_summary_t **array);

// Index of the item named exactly filename, -1 when none.
int qn_summary_index(file_summary_t **array, const char *filename);

// The sort key of a name: '/' becomes byte 1 and the '@' that starts a
// version suffix byte 2, so a folder's entries follow the folder and a
// branch file follows its bare name. sortname() returns a new text;
// sortname_convert() writes into a buffer of strlen(file_name) + 1 bytes.
char *sortname(const char *name);
void sortname_convert(const char *file_name, char *sort_name);
// qsort comparison of two file_summary_t pointers by sort key.
int qn_sum_cmp(const void *a, const void *b);

// Merges the received array into the held one; *newline becomes NULL and
// *baseline the merged array (in sort-key order unless it was empty).
int sum_merge(file_summary_t ***baseline, file_summary_t ***newline, attr_desc_t **attr_desc);
// The same merge for a caller that knows the held array is in sort-key
// order and all its items are marked ORIGINAL but the n_unmarked listed
// (indices): it skips the pass over every held item.
int sum_merge_known(file_summary_t ***baseline, file_summary_t ***newline, attr_desc_t **attr_desc,
                    const int *unmarked, int n_unmarked);

// A new text: the folder prefix of name at the given level.
char *level_name(const char *name, int level);

#endif
