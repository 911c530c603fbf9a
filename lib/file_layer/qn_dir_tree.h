#ifndef QN_DIR_TREE_H
#define QN_DIR_TREE_H

// The walk of a directory tree: every entry below a directory, depth first,
// each with its path relative to that directory.

#include <sys/types.h>

// One entry of a walk. A list is in the walk's order and ends with an empty
// entry (all fields zero), which is not counted.
struct qn_dir_list_t {
  int is_dir;
  mode_t st_mode;
  char *d_name;  // owned
  qn_dir_list_t *next;
};

// Walks the directory through the file layer in the given mode. Any list in
// *list is freed first; *list then holds a new list (free it with
// free_dir_list), also on a failure. The number of entries: 0 when the
// directory does not exist, -1 when it exists but cannot be opened. An entry
// whose status cannot be read is left out, a subdirectory that cannot be
// opened is listed without its entries, and a directory already on the
// walk's path (a link loop) is listed but not entered again.
int get_dir_tree(const char *directory, qn_dir_list_t **list, int mode);
// Frees a list and its names.
void free_dir_list(qn_dir_list_t *list);

#endif
