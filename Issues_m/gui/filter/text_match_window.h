#ifndef TEXT_MATCH_WINDOW_H
#define TEXT_MATCH_WINDOW_H

// The "Text Match" dialog: searches the two text panes of the issues the
// main list shows, each pane with its own pattern, match keys and case
// rule, combines the two searches by AND or OR and lists the issues found;
// a row opens its issue. Its Reports menu holds the group's report scripts.

#include <X11/Intrinsic.h>

#include "text_match.h"

typedef struct {
  Widget p1;     // the dialog shell
  Widget c1;     // its main form; user data: the two footer labels
  Widget c2, c3; // the forms of the first and the second text area
  Widget t_text1;
  Widget s_area_1; // "Match keys:" of area 1
  Widget b_as_is_1, b_and_1, b_or_1;
  Widget s_compare; // not used
  Widget b_or_compare, b_and_compare;
  Widget s_area_2;
  Widget b_as_is_2, b_and_2, b_or_2;
  Widget t_text2;
  Widget b_case_1, b_case_2;
  Widget reports_pull_down, b_reports;
  Widget menu_bar;
  Widget l_files; // the result list
} match_p1_objects;

// The dialog of the current database; NULL until it is built.
extern match_p1_objects *Match_p1;
// The current result list; row k of l_files carries k - 1, its index here.
extern match_list_t **Files;

// Builds the dialog, hidden, into Match_p1.
void match_p1_objects_initialize(Widget parent);

// Callbacks.
void ShowTextMatch(Widget w, XtPointer client_data, XtPointer call_data);
void MatchApply(Widget w, XtPointer client_data, XtPointer call_data);
void MatchClear(Widget w, XtPointer client_data, XtPointer call_data);
void MatchCancel(Widget w, XtPointer client_data, XtPointer call_data);
void MatchKeysToggle(Widget w, XtPointer client_data, XtPointer call_data);
void ToggleMatchBoth(Widget w, XtPointer client_data, XtPointer call_data);
void MatchListSelected(Widget list, int row, XtPointer data);

// The dialog (when built) popped down, with a new empty "reports pull down"
// in place of the old one, which is destroyed.
void renew_match_report_menu();

// The issues of either result list, each once, in the order of the input
// list (the main list's): never more entries than the input has. Both
// lists are freed and set to NULL; *out's old array is freed first.
void merge_and_free_lists(match_list_t ***list1, match_list_t ***list2, match_list_t ***out,
                          match_list_t *const *input);
void free_and_null_match_list(match_list_t ***list);
void set_match_footer(int count);
void set_right_footer();

#endif
