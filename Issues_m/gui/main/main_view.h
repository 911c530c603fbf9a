#ifndef MAIN_VIEW_H
#define MAIN_VIEW_H

// The Issues program's main window: the menu bar (File, View, Reports,
// Commands, Groups, Database, Help), the tool bar of image buttons, the
// drag target, the issue list "MainList" (a toolkit list whose rows carry
// the index of their issue in Summary) and the two footers. m_pilbo,
// b_filter and s_script_reports stay null here.

#include <X11/Intrinsic.h>

typedef struct {
  Widget w1;
  Widget c1;
  Widget menu_bar;
  Widget hide_toolbar;
  Widget dt_main;
  Widget m_pilbo;
  Widget b_filter;
  Widget tool_bar;
  Widget b_create;
  Widget b_report_define;
  Widget b_printsetup;
  Widget toolbar_create;
  Widget b_issue_num;
  Widget toolbar_issue_num;
  Widget b_view;
  Widget cmd_pull_down;
  Widget b_cmd;
  Widget db_pull_down;
  Widget b_db;
  Widget reports_pull_down;
  Widget b_reports;
  Widget b_mod_days;
  Widget toolbar_days;
  Widget b_mod_date;
  Widget toolbar_date;
  Widget b_text_match;
  Widget toolbar_text_match;
  Widget toolbar_filter;
  Widget s_group;
  Widget b_group;
  Widget l_issues;
  Widget left_footer;
  Widget right_footer;
  Widget b_reconnect;
  Widget s_script_reports;
  Widget s_global_reports;
  Widget s_personal_reports;
  Widget b_global_reports;
  Widget b_personal_reports;
  Widget reports_main_pull_down;
} issues_main_w1_objects;

// The current database's main window.
extern issues_main_w1_objects *Issues_main_w1;
// Its shell; NULL before the first window is built.
Widget main_view_shell();

// Builds the window (not yet shown) and returns its record.
issues_main_w1_objects *issues_main_w1_objects_initialize();

// New pulldowns "ReportsPulldown" / "CmdPullDown" under the parent as the
// cascade's submenu; the old one (may be null) is destroyed. The new one.
Widget recreate_main_report_menu(Widget old_pulldown, Widget parent, Widget cascade);
Widget recreate_command_menu(Widget old_pulldown, Widget menu_bar, Widget cascade);

// ---- the column switches and the tool bar (tool_bar.cc)

// The list's modification-date and days-since-modification columns.
int display_date_modified();
int display_days_modified();
// Widens the shell by 100 pixels per column switch that is on.
void init_width(issues_main_w1_objects *record);
Boolean get_hide_toolbar();
// Sets the tool-bar switch and applies it: hidden, the tool bar (and the
// drag target) go and the list hangs below the menu bar.
void set_hide_toolbar(Boolean hide);
// 1 when the database has a group that is no issues group.
int allow_dnd();
void enable_dnd();
void disable_dnd();
// The loaded image on the drag target while rows are selected and dragging
// is on, else the empty one.
void set_drag_target();
// The drag target's loaded (true) or empty image, when it exists.
void show_drag_image(bool loaded);
// The button's image for the state: the named "off" file, or that name with
// ".set" for "on". 0, or -1 (an unknown button, no image) with the button
// as it was.
int toggle_pushbutton(Widget button, issues_main_w1_objects *record, int state, const char *file);
// The XPM file read in the client mode as a pixmap at the widget's depth;
// None when it cannot be read or is no image.
Pixmap CreateXpmPixmap(Widget w, const char *file);

// Callbacks of the tool bar and the View menu.
void IssuesToggleControl(Widget w, XtPointer client_data, XtPointer call_data);
void DateModified(Widget w, XtPointer client_data, XtPointer call_data);
void DaysModified(Widget w, XtPointer client_data, XtPointer call_data);
void toggle_date(Widget w, XtPointer client_data, XtPointer call_data);
void toggle_days(Widget w, XtPointer client_data, XtPointer call_data);
void toolbar_enter(Widget w, XEvent *event, String *params, Cardinal *num_params);
void toolbar_leave(Widget w, XEvent *event, String *params, Cardinal *num_params);
// The images of the tool bar and the drag target, made by the builder.
void init_tool_bar(issues_main_w1_objects *record);

// ---- the list (main_list.cc)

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
