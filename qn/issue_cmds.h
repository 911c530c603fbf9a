#ifndef ISSUE_CMDS_H
#define ISSUE_CMDS_H

// Changing an issue from the shell: one attribute or text pane at a time
// (modify_issue) or its state (promote_issue). Both store the rewritten
// issue text as a new version under the item's reservation and send the
// updated summary with its history record.

#include <string>

#include "cmd_table.h"
#include "qn_sum_types.h"

// Statuses of modify_issue besides 0 and 1 (see modify_issue).
enum {
  QN_MODIFY_IN_BEFORE_SCRIPT = 5,
  QN_MODIFY_REFUSED = -1,
  QN_MODIFY_NO_ATTR = -2,
  QN_MODIFY_KIND = -3,
  QN_MODIFY_BAD_VALUE = -6,
};

// Longest -a text, name and value.
enum { QN_MODIFY_TEXT_MAX = 1023 };

// Sets one attribute of item index of Summary from "name:value" and stores
// the issue: 0 done; 5 inside an issue create or modify before-script; -1
// refused (access, no colon, a text too long, a pane that may not be
// changed, an unreadable pane file); -2 no such attribute; -3 a kind that
// cannot be set; -6 a value the attribute refuses; 1 a failure of the
// reservation, the store or the server. Errors go to the command log; the
// status is printed on standard output without a newline.
int modify_issue(int index, const char *attr_pair);

// Splits at the first ':': 0; -1 without a colon (name the whole text,
// value empty); -2 without text.
int splitAttrNameValuePair(const char *text, std::string *name, std::string *value);

// Value setters, each for the item's attribute index: 0, or non-zero when
// the value is refused (after its log line).
int setOneOfManyAttrValue(file_summary_t *item, int attr, const char *value);
int setXOfManyAttrValue(file_summary_t *item, int attr, const char *value);
int setTextFieldAttrValue(file_summary_t *item, int attr, const char *value);
int setCheckBoxAttrValue(file_summary_t *item, int attr, const char *value);
int setTimestampAttrValue(file_summary_t *item, int attr, const char *value);

// Moves item index of Summary to the named state and ends the process: 0
// done, 1 otherwise.
[[noreturn]] void promote_issue(int index, const char *state);

// The command-table handlers.
int cmd_modify_issue(const cmd_run_t &run);
int cmd_promote_issue(const cmd_run_t &run);

#endif
