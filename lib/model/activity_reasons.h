#ifndef ACTIVITY_REASONS_H
#define ACTIVITY_REASONS_H

// The reason lines a client sends with every change of an item, which the
// server keeps in the item's History file and in the Activity files of the
// linked issues.

// Operation codes and their action names in reason lines.
enum {
  QN_ACT_CHECK_IN = 10,
  QN_ACT_CHECK_OUT = 11,
  QN_ACT_CHECK_OUT_READONLY = 12,
  QN_ACT_INTRODUCE = 13,
  QN_ACT_CHECK_OUT_READONLY_2 = 14,
  QN_ACT_UN_CHECK_OUT = 15,
  QN_ACT_REVERT = 16,
  QN_ACT_INTRODUCE_AND_EDIT = 19,
  QN_ACT_CHECK_POINT = 20,
  QN_ACT_EDIT_PROPS = 21,
  QN_ACT_STATE_CHANGE = 23,
  QN_ACT_ALTERED = 27,
};

// *reasons := a new NULL-terminated array (qn_free_string_array): the
// reason "<action>\t<user>\t<version>\t<state>", then "#<note>" when a note
// is given. The user is $USER, "------" when unset. Line ends and tabs
// inside the values become blanks, so a reason stays one line of four
// fields and a note one line.
void make_reasons(int action_id, const char *state, const char *version, const char *note, char ***reasons);

#endif
