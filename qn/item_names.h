#ifndef ITEM_NAMES_H
#define ITEM_NAMES_H

// Names of items as the command-line client takes them from its user:
// issue display names out of typed numbers, the characters a folder name
// may hold, and the summary of a removed item by its name.

#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// A new text (free() it): the display name of the issue whose number is
// made of the decimal digits of the text (at most 30 are read; other
// characters are skipped), for the group; "" when the number is not from 1
// to 999999.
char *issue_name(const char *text, const char *group);

// 1 when each of the first length characters is a letter, a digit or one
// of "_-.:/+#$@" and blank; else 0 with the index of the first other one.
int validate_folder_name(const char *text, int length, int *index);

// Whether a name given for a folder or a new item name could leave the
// group's directories: a leading '/' or blank, a "./" anywhere ("../"
// holds one) or a last part "." or "..".
bool unsafe_item_path(const std::string &name);

// Whether a folder of that name may be made: what new_folder creates, the
// folder of an introduction may be too.
bool folder_name_allowed(const std::string &name);

// *item := a new summary read from the removed item's Info file in the
// current group's Archive/Delete/Info: 0, or the Info reader's result
// (nothing handed out).
int get_deleted_info(const char *name, file_summary_t **item, attr_desc_t **attr, int attr_num);

#endif
