#ifndef ISSUES_FILTER_H
#define ISSUES_FILTER_H

// The Issues side of the main-list filter: the engine bound to the main
// window's list with the program's summaries, its line and state rules, and
// the refresh of the list.

#include <X11/Intrinsic.h>

#include "qn_sum_types.h"

// The Filter window's controls the engine reads (any may be NULL: no
// window yet): its form with the footers, its panel, its name pattern and
// its case toggle.
struct filter_controls_t {
  Widget form;
  Widget panel;
  Widget name;
  Widget case_toggle;
};
// Binds the filter engine to the current main window's list and to the
// controls, with the main list's line, state and order rules (the order
// rules on a first call). false, binding nothing, without a main window.
bool bind_list_filter(const filter_controls_t &controls, int first_time);
// "Updating main list...", the fetch and rebuild, then list_refreshed.
void my_do_filter();
// What every refresh of the item array ends with: the main window's drag
// target, and the open issue windows told of what changed.
void list_refreshed();
// A typed issue number in the text field turned into the issue's full name:
// only its digits count (30 at most); no digit, 0 or a number beyond the
// group's largest empties the field.
void set_name(Widget text_field);
// A callback: unless the main window is busy, the list refreshed with the
// filter window marked busy meanwhile, and the main window raised.
void IssuesFilterApply(Widget w, XtPointer client_data, XtPointer call_data);
// The state rule the list filter is bound with.
int state_matcher(file_summary_t *issue, int states);

#endif
