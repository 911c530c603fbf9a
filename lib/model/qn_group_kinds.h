#ifndef QN_GROUP_KINDS_H
#define QN_GROUP_KINDS_H

// Group kinds told apart by their names, the issue-name prefix of an issues
// group and the display names of its issues, an item's states, and the
// approval string that records who moved an issue into a state.

#include <ctime>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

#define Issues_Group_Spec "++ISSUES++"
#define Projects_Group_Spec "++PROJECT++"
#define Default_issue_prefix "I"

// Room for any issue display name ("I2147483-647" and its NUL).
#define QN_ISSUENAME_SIZE 16
// The caller's buffer of make_approval_string.
#define QN_APPROVAL_SIZE 256

// The universe's group names from the server: 0 or the transfer code.
int qn_read_groups(char ***array, int *num_read);

int is_issues_group(const char *group);
int is_main_issues_group(const char *group);
int is_threads_group(const char *group);
int is_projects_group(const char *group);
int is_file_group(const char *group);
const char *threads_group_id();
const char *threads_group_sep();

// The prefix letter of an issues group (NULL: the main one), in a text the
// next call overwrites.
const char *get_issue_prefix(const char *group);
// Writes the display name of issue num into string (QN_ISSUENAME_SIZE bytes).
int make_issuename_string(char *string, int num, const char *group);

// Index of the highest state whose text equals the latest version; -1 none.
int highest_state_index(file_summary_t *item);
// Name of state num (1-based) of the STATE attribute; "" when there is none.
const char *get_state(int num, attr_desc_t **attr, int attr_num);

// Origins of an approval.
enum {
  APPROVAL_CLIENT = 0,
  APPROVAL_EMAIL = 1,
  APPROVAL_FORWARDED = 2,
  APPROVAL_WEB = 3,
};
// Writes "<time> <user>[ <script line>][ (origin)]" into string, at most
// QN_APPROVAL_SIZE bytes with its NUL.
void make_approval_string(char *string, const char *user_id, int identifier);
// The same with a time the caller asked the server for already.
void make_approval_string_at(char *string, const char *user_id, int identifier, time_t now);

// The approvals of a state change: an item that had reached from_count
// states and now reaches to_count (of num_possible) loses the approvals of
// the states from to_count on; when the count changed, the last state now
// reached gets a new approval of user_id (source APPROVAL_CLIENT) and the
// states passed over by a promotion of more than one step "(skipped)". A
// demotion sets only the approval of the new state. The item's num_states
// is left as it is.
void record_state_approvals(file_summary_t *item, int from_count, int to_count, int num_possible,
                            const char *user_id);

#endif
