#ifndef OP_FRAME_H
#define OP_FRAME_H

// What every operation of the command-line client shares: the process-wide
// state of the one operation a run performs, the related-issue list, the
// checks of a work file before it is written or read, fetching one item,
// completing a modification and the client's signal handling.

#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// The universe's groups as the server lists them.
extern char **Group;
extern int Num_groups;
// The command's item is element 0; a report holds all items of the group.
extern file_summary_t **Summary;
extern int Sum_num;
// The group's attribute descriptors.
extern attr_desc_t **Attr;
extern int Attr_num;
// Choices of the group's STATE attribute (none: NULL and 0).
extern char **State_info;
extern int Num_possible_states;
// Related issues, "<display name>    <issues group>", NULL-terminated.
extern char **Issues;
// The whole -p description text, or NULL.
extern char *Desc;
// The -o flag.
extern int Force_overwrite;
extern const char Title_notice[];
extern const char Increment_env[];

// Work-file check codes (the history action codes).
enum {
  QN_VALIDATE_CHECKIN = 10,
  QN_VALIDATE_CHECKOUT = 11,
  QN_VALIDATE_GET = 12,
};

// Splits "name:group" at the first ':' (group "" when there is none).
// name and group hold at least strlen(text) + 1 bytes.
void split_name(const char *text, char *name, char *group);

// Builds Issues and QUARN_ISSUES from a blank-separated list of issue
// numbers, each optionally followed by ':' and an issues group. 0, or 1
// after the message naming a bad or missing issue.
int set_quarn_issues(const char *list);

// 0 when the operation (QN_VALIDATE_*) on the work file dir/name of item
// index may go on, else 1 after the errors or a refused overwrite.
int validate_operation(int operation, int index, const char *dir, const char *name);
// Set by validate_operation when its 1 is the user's answer to the
// overwrite question rather than an error.
extern int Overwrite_declined;

// 0 to overwrite, 1 not to (warning: 1 read-only, 2 writeable, 3 both).
int confirm_overwrite(int warning);
// 1 when USER is the owner or an administrator, else 0.
int verify_ownership(const char *owner);

// *item := a new summary of the named item of the current group: 0, or
// non-zero when there is none, it is terminated or the exchange failed.
int get_info(const char *name, file_summary_t **item);
// The same, a terminated item counting as found when with_terminated is set.
int fetch_item(const char *name, file_summary_t **item, bool with_terminated);

// Writes every byte of the file to standard output.
void dump_file_to_stdout(const char *name);

// Reserves item index of Summary at the server: 0 reserved; 1 refused,
// after the server's reason. A failed exchange ends the run with 255.
int reserve_item(int index);
// Sends item index with the history record and Issues. A failure ends the
// run with 255.
void update_item(int index, char **history);
// QUARN_TMP, or /tmp when unset.
std::string tmp_dir();
// The name with its folders taken off.
std::string proper_name(const char *name);
// Replaces a text field of an item with a copy of value (NULL: none).
void set_text(char **field, const char *value);

// Completes the modification at the server: its result.
int done();
// The version a store command made, as the command log names it; the log
// goes. "" when the log names none: the log stays (it is all that tells
// what the store did), the message goes to standard error and the
// reservation is released.
std::string made_version(const char *missing);

// From here on the interrupt signal no longer ends the run (an operation
// holds a reservation and a borrowed daemon); scripts and tools it starts
// can still be interrupted.
void ignore_interrupts();

#endif
