#ifndef WHICH_NUMBER_H
#define WHICH_NUMBER_H

// The "Which Issue?" dialog: an issue opened by its number alone, turned
// into its full name in the current group.

#include <X11/Intrinsic.h>

typedef struct {
  Widget p1;     // the dialog shell
  Widget c1;     // its form
  Widget t_name; // the number field
  Widget es_row;
  Widget b_apply;
  Widget b_cancel;
  Widget b_help;
} which_number_p1_objects;

// Built on first use and kept; NULL until then (and again after a
// disconnect, which drops it).
extern which_number_p1_objects *Which_number_p1;

// The menu item's and the tool bar button's callback.
void IssueNumberDisplay(Widget w, XtPointer client_data, XtPointer call_data);
// Apply and Return in the field.
void WhichNumberApply(Widget w, XtPointer client_data, XtPointer call_data);
// Cancel, Escape and the window manager's close: the field emptied, the
// dialog down.
void WhichNumberCancel(Widget w, XtPointer client_data, XtPointer call_data);
which_number_p1_objects *which_number_p1_objects_initialize(Widget parent);

#endif
