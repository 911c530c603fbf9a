#ifndef THREAD_RULES_H
#define THREAD_RULES_H

// The rules file Thread_rules of a threads group: which directory under a
// build script's top directory each file of a thread goes to, chosen by
// the values of the file's one-of-many attributes, with a default.

#include <string>
#include <vector>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// One kept line of the rules file.
struct thread_rule_t {
  enum { CASE = 1, DEFAULT = 2, ATTRIBUTE = 3 };
  int type = 0;
  std::string attribute; // the value of a case, the label of an attribute line
  int attr_index = -1;   // a case: its value's choice index (set by the check)
  std::string path;      // a case or default
  // Set by the check for the descriptors it checked, so that the look-ups
  // of every file need no search: the path's '#'-separated pieces, each a
  // text or (index >= 0) the descriptor it names, and for a case the
  // descriptor of its attribute line's label (-1: none).
  struct piece_t {
    std::string text;
    int index = -1;
  };
  std::vector<piece_t> pieces;
  int label_index = -1;
};

// Loads Thread_rules of the current group's Tables directory (dropping an
// older list): 0 loaded and valid, -1 no rules file, -2 invalid (after the
// "Bad token" lines).
int load_rules(attr_desc_t **attr);
// Checks the loaded list against the descriptors: 0, or -2 after the
// messages.
int check_table(attr_desc_t **attr);
// 1 when an attribute has that label (letter case ignored).
int valid_label(const char *label, attr_desc_t **attr);
// The choice index of value (letter case ignored) in the first attribute
// of that label when it is a one-of-many kind or the STATE; else -1.
int valid_attr(const char *label, const char *value, attr_desc_t **attr);

// The destination directory of one file of a thread, or NULL. name is the
// file's current name; group and id_name what the file-id table gives for
// it (NULL when nothing); sum the file group's items in sort-key order.
// Lookups of names in rising order continue where the last one ended; a
// renamed file is searched from the start. The text lives until the next
// call.
const char *get_dir(const char *name, const char *group, const char *id_name, file_summary_t **sum,
                    attr_desc_t **attr, int num_attr, int renamed);
// The directory the rules give one item (empty: none).
std::string dir_match(file_summary_t *item, attr_desc_t **attr);
// A rule's path with its #label# pieces replaced by the item's values.
std::string dir_expand(file_summary_t *item, const thread_rule_t &rule, attr_desc_t **attr);
// The directory of a file the item list does not hold, from its Info file
// in <domain>/<group>/Info (empty: none).
std::string check_deleted(const char *name, const char *group, const char *id_name, attr_desc_t **attr,
                          int num_attr);

#endif
