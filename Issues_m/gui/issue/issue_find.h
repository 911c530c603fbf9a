#ifndef ISSUE_FIND_H
#define ISSUE_FIND_H

// The Find dialog of an issue window ("TextFind"): searches one of the
// window's two editable pane texts from its insertion point, for plain
// text or a regular expression (letters of either case when asked). Each
// window builds its own on first use and keeps it, with its text and
// toggles, for the window's life, reuse from the cache included.

#include <X11/Intrinsic.h>

struct issue_form;

typedef struct {
  Widget p1;       // the dialog shell, a child of the issue window's shell
  Widget c1;       // "MainForm"
  Widget b_case;   // "CaseInsensitiveMatching"
  Widget b_regex;  // "RegEx"
  Widget rc_which; // "WhichPanel": 0 the first pane, 1 the second
  Widget t_text;   // the search text
  Widget tp_prob;  // the first pane's editable text
  Widget tp_sol;   // the second pane's editable text
} find_p1_objects;

// Activate callback of a pane's "Find text..." (w: the menu entry, in the
// pop-up menu of that pane's text): opens the window's dialog on that pane.
void ShowTextFind(Widget w, struct issue_form *ip);
// Builds the dialog, hidden, as a child of the issue window's shell.
find_p1_objects *find_p1_objects_initialize(Widget parent);
// The buttons (client data: the dialog's record).
void FindApply(Widget w, XtPointer ip, XtPointer call_data);
void FindOk(Widget w, XtPointer ip, XtPointer call_data);
void FindCancel(Widget w, XtPointer ip, XtPointer call_data);

#endif
