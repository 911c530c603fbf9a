#ifndef ISSUES_FILTER_WINDOW_H
#define ISSUES_FILTER_WINDOW_H

// The "Issues Filter" window: one filter control per attribute of the group
// (the generated filter panel), a sort-rank menu beside each attribute that
// can be ranked, four options, the menu of saved filters, and Ok, Apply and
// Cancel. The list filter engine reads the controls; this unit builds them,
// keeps the footers and the saved-filter entries in step, and tells the
// issue sorter which ranks and options the window shows.

#include <X11/Intrinsic.h>

typedef struct {
  Widget shell;
  Widget f1; // "IssueFilter"; its user data holds the two footers
  Widget t_name; // name pattern: the Issues window has none
  Widget b_case;
  Widget sw;
  Widget b_sort_by_mod_date;
  Widget b_sort_order;
  Widget b_match_type;
  Widget f2; // "FilterForm": the panel; its user data is the chain of items
  Widget filter_menu;
  Widget cb_filter;
  Widget b_apply;
  Widget b_reset; // not used
  Widget b_save;
  Widget b_save_setup; // not used
  Widget b_modify;
  Widget message_text;
} issues_filter_form_t;

// The current group's window; NULL before the first is built.
extern issues_filter_form_t *Issues_filter;

// Builds a new window (the current group's one is popped down and released
// first) and makes it Issues_filter. The panel is filled by
// populate_filter_form.
issues_filter_form_t *IssuesCreateFilterAndSort(Widget parent);
// Binds the filter engine to the current group's main window and Filter
// window (again after a database switch) and switches dragging by the
// database's groups; a first call also fills the Filter window.
void populate_filter_form(int first_time);
// What populate_filter_form does on a first call once the engine is bound:
// the panel, its sort menus, the saved filters, the counter and the typing
// rule.
void fill_filter_window(issues_filter_form_t *fw);

// Callbacks of the main window and of this window.
void IssuesFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void IssuesFilterOk(Widget w, XtPointer client_data, XtPointer call_data);
void IssuesFilterCancel(Widget w, XtPointer client_data, XtPointer call_data);
void reset_filter(Widget w, XtPointer client_data, XtPointer call_data);
void OptionToggled(Widget w, XtPointer client_data, XtPointer call_data);
void save_setup(Widget w, XtPointer client_data, XtPointer call_data);
void save_setup_as(Widget w, XtPointer client_data, XtPointer call_data);
void mod_filter(Widget w, XtPointer client_data, XtPointer call_data);

// The right footer from the options.
void set_filter_footer(issues_filter_form_t *fw);
// The sort-rank menu of a panel item's control.
Widget create_filter_menu(Widget form, Widget control);
// Shows the saved-filter entries (found 1) or hides the "Filter" cascade and
// greys "Save Filter" and "Modify/Delete Filters..." (found 0).
void set_saved_filter_entries(issues_filter_form_t *fw, int found);
// Refills the "Filter" pulldown with id selected (NULL: the default); 1 when
// the group has saved filters, 0 when not. The save entry is labelled for the
// filter selected.
int refill_filter_menu(issues_filter_form_t *fw, const char *id);

#endif
