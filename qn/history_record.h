#ifndef HISTORY_RECORD_H
#define HISTORY_RECORD_H

// The history record the command-line client sends with every
// modification; the server appends it to the item's History.

// Action codes of the record (the operation numbers shared with the agents
// and the version-control daemon).
enum {
  QN_HIST_CHECK_IN = 10,
  QN_HIST_CHECK_OUT = 11,
  QN_HIST_READONLY = 12,
  QN_HIST_INTRODUCE = 13,
  QN_HIST_READONLY_2 = 14,
  QN_HIST_UN_CHECK_OUT = 15,
  QN_HIST_REVERT = 16,
  QN_HIST_BRANCH = 18,
  QN_HIST_INTRODUCE_AND_EDIT = 19,
  QN_HIST_CHECK_POINT = 20,
  QN_HIST_EDIT_PROPS = 21,
  QN_HIST_PROMOTE = 23,
  QN_HIST_TERMINATE_BRANCH = 24,
  QN_HIST_RENAME = 34,
  QN_HIST_REMOVE = 35,
  QN_HIST_BUMP = 37,
};

// *record := a new NULL-terminated array (qn_free_string_array):
// "<action>\t<user>\t<version>\t<state>", "##TITLE:  <title>", with notes
// "##NOTES: <notes>" (notes holding "##AUDIT": the text before their first
// '#', then the notes from "##AUDIT" on as an element of its own), and with
// a non-empty description its adjusted form. The action is named by its
// code (any other code "BOGUS ACTION: <code> "); the user is $USER. Line
// ends and tabs inside the action, user, version, state and title become
// blanks, so that none of them can split a History line.
void update_history(int action, const char *title, const char *state, const char *version, const char *description,
                    const char *notes, char ***record);

// A new text: the description with '#' in front of every line and a line
// break at the first blank after the 50th character of a line; NULL for
// an empty or absent text.
char *adjust_description(const char *text);

#endif
