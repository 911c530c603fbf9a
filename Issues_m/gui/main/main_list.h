#ifndef MAIN_LIST_H
#define MAIN_LIST_H

// The main window's issue list: opening an issue, the selection count, the
// pop-up menu, and handing the selected issues to another tool by the shelf
// file and by dragging.

#include <X11/Intrinsic.h>

typedef void (*list_menu_fn)(Widget list);
// The list's pop-up menu "hidden_menu" (copy may be null: no Copy Issues),
// opened by button 3.
void attach_hidden_issues_menu(Widget list, list_menu_fn select_all, list_menu_fn deselect_all, list_menu_fn copy);
void remove_hidden_menu(Widget list);
void main_select_all(Widget list);
void main_deselect_all(Widget list);
void main_copy_selects(Widget list);
// The drag target's start: the drag string, the shelf file, no selection.
void drag_start();
void SingleSelection(Widget list, int row, XtPointer cb_data);
void main_list_selected(Widget list, int row, XtPointer cb_data);
void IssuesNewIssue(Widget w, XtPointer client_data, XtPointer call_data);

#endif
