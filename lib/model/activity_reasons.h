#ifndef ACTIVITY_REASONS_H
#define ACTIVITY_REASONS_H

// The reason lines a client sends with every change of an item, which the
// server keeps in the item's History file and in the Activity files of the
// linked issues.

// *reasons := a new NULL-terminated array (qn_free_string_array): the
// reason "<action>\t<user>\t<version>\t<state>", then "#<note>" when a note
// is given. The action is named by its operation code (10 CHECK-IN, 11
// CHECK-OUT, 12 and 14 CHECK-OUT-READONLY, 13 INTRODUCE, 15 UN-CHECK-OUT,
// 16 REVERT, 19 INTRODUCE_AND_EDIT, 20 CHECK-POINT, 21 EDIT_PROPS,
// 23 STATE_CHANGE, 27 ALTERED; any other code "BOGUS ACTION: <code> ").
// The user is $USER, "------" when unset. Line ends and tabs inside the
// values become blanks, so a reason stays one line of four fields and a
// note one line.
void make_reasons(int action_id, const char *state, const char *version, const char *note, char ***reasons);

#endif
