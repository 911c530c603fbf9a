#ifndef ITEM_FILES_H
#define ITEM_FILES_H

// The files that record every accepted change of an item: its History entry,
// the Activity lines of the issues linked to the change, and its Info file;
// and the tests that an item's files can be written. History and Activity
// files only grow: each entry is appended in one write and flushed to disk
// before the change is answered, so that an entry costs what it holds
// however long the file is. An entry taken back after a failure goes
// through a copy of the file as it was, renamed over it.

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "durable_batch.h"
#include "qn_sum_types.h"
#include "qn_time.h"

// The texts of one change as they are recorded. reasons[0] is the activity
// reason completed with the change's time; further reason lines are the
// client's notes; issues are the linked issues' strings ("<issue>
// [<version>] [<issues group>]").
struct change_texts_t {
  std::vector<std::string> reasons;
  std::vector<std::string> issues;
};

enum {
  // The first reason line as sent is cut to this many characters; with its
  // tab and time it fills at most 199.
  QN_REASON_MAX = 179,
  // An Activity line is cut to this many characters.
  QN_ACTIVITY_LINE_MAX = 2047,
};

// The texts of a change from the arrays a client sent (either may be NULL),
// made by the given user (the connection's). A missing first line counts as
// an empty one; its user field (the second) becomes the user, whatever the
// line said; the line is cut to QN_REASON_MAX (its action first, so that the
// user stays whole) and gets a tab and the stamp's time. Line ends in any
// line, and tabs in issue strings, become blanks: a value never splits a
// line.
change_texts_t change_texts(char **reasons, char **issues, const qn_time_t &stamp, const char *user);

// 1 when "<domain>/<group>/Info/<item>" (or .../History/...) may be written
// or made, else 0.
int info_writeable(const char *item, const char *group);
int history_writeable(const char *item, const char *group);

// Appends the item's History entry (the reason lines, a "##ISSUE:" line per
// issue, an empty line) to its file in the current group's History
// directory. 0, or 1 when it cannot be written.
int qn_write_file_history(const change_texts_t &texts, const file_summary_t *item);
// The same for an item of the current group about to leave it: *before
// receives what the file held, for take_back_item_history when the removal
// fails. 0, or 1 with the reason in the error text.
int append_item_history(const change_texts_t &texts, const file_summary_t *item, const char *group,
                        append_origin *before);
void take_back_item_history(const file_summary_t *item, const append_origin &before);
// Appends the lines to the Activity file of the issue the string names. 0;
// 1 when the file cannot be written; 2 when the string names no issue this
// server keeps (a name holding "/" or no name, a group that is no loaded
// issues group): nothing is written.
int qn_write_issue_activity(const std::string &issue, const std::vector<std::string> &lines);

// For the given items of group g, in order, each that is not a folder: its
// History entry, then its Info file; with_activity adds the Activity lines of
// the items written to the file of every linked issue. The entries are
// appended and the Info files written beside their own, all flushed to disk
// together before any Info file is put in place. Stops at the first item
// that fails, after taking that item's History entry back, with the reason
// in the error text; *written is the number of items before it. 0, or 1
// when an item failed.
int write_item_files(int g, const std::vector<file_summary_t *> &items, const change_texts_t &texts, int *written,
                     bool with_activity = false);
// The Activity lines of the items that are not folders, appended to the file
// of every linked issue. Failures are only logged.
void write_activity(int g, const std::vector<file_summary_t *> &items, const change_texts_t &texts);

// The same for every item of group g whose merge_result is not ORIGINAL
// (call flush_activity first): flush_activity writes their Activity lines
// (always 0); flush_info writes History and Info, setting each written item
// back to ORIGINAL (0 or the failing writer's result).
int flush_activity(int g, const change_texts_t &texts);
int flush_info(int g, const change_texts_t &texts);

#endif
