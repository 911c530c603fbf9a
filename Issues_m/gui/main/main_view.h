#ifndef MAIN_VIEW_H
#define MAIN_VIEW_H

// The Issues program's main window, and the one unit that touches its
// widgets: the menu bar (File, View, Reports, Commands, Groups, Database,
// Help), the tool bar of image buttons with the two column switches, the
// drag target, the issue list "MainList" (a toolkit list whose rows carry
// the index of their issue in Summary) and the two footers. Each database
// the program visits keeps a main window of its own (database_switch.h);
// one of them is current. The other units ask this one: for the shell, the
// list and the form that holds the footers, for the menus they fill, and
// for the changes of the window's look.

#include <X11/Intrinsic.h>

#include "qn_list.h"

// A main window; its record is this unit's own (main_view_record.h).
struct issues_main_w1_objects;

// What the window's menus, buttons and list do, handed over at start-up
// (install_issues_hooks) before the first window is built; a member left
// null does nothing.
struct main_view_actions_t {
  XtCallbackProc new_issue;    // File → New Issue..., the tool bar's New
  XtCallbackProc disconnect;   // File → Disconnect (remote mode)
  XtCallbackProc exit;         // File → Exit, the window manager's close
  XtCallbackProc reconnect;    // the Reconnect button (remote mode)
  XtCallbackProc filter;       // View → Filter & Sort..., the tool bar's Filter
  XtCallbackProc text_match;   // View → Text match..., the tool bar's TextMatch
  XtCallbackProc issue_number; // View → Issue number..., the tool bar's IssueNum
  XtCallbackProc refilter;     // a column switch changed: the list is rebuilt
  void (*select_all)(Widget list);   // View → Select All Items
  void (*deselect_all)(Widget list); // View → Deselect All Items
  CB_FUNC row_selected;        // a row of the list selected or deselected
  CB_FUNC row_opened;          // a row's double click
  void (*drag_begins)();       // a drag starts at the drag target
};
void set_main_view_actions(const main_view_actions_t &actions);

// Builds a window (not yet shown, not yet current) and returns it.
issues_main_w1_objects *issues_main_w1_objects_initialize();
// The current window (NULL before the first), and the switch to another.
issues_main_w1_objects *main_view();
void main_view_use(issues_main_w1_objects *window);
// A window no longer current that is never shown again: its widgets are
// destroyed from a 0-ms timer, its record freed.
void main_view_drop(issues_main_w1_objects *window);
// The current window destroyed at once (the program ends).
void main_view_destroy();

// The current window's shell, its main form (whose user data holds the
// footers: the toolkit's footer calls and the list filter take it) and its
// issue list; NULL before the first window.
Widget main_view_shell();
Widget main_view_form();
Widget main_view_list();
// The same of any window.
Widget main_view_shell_of(const issues_main_w1_objects *window);
Widget main_view_list_of(const issues_main_w1_objects *window);

// The menus other units fill, each with its cascade button: the Commands
// menu, the Groups menu, the Database menu, and under Reports the report
// scripts' menu and the two menus of saved definitions.
enum main_menu_t {
  MAIN_MENU_COMMANDS,
  MAIN_MENU_GROUPS,
  MAIN_MENU_DATABASES,
  MAIN_MENU_SCRIPT_REPORTS,
  MAIN_MENU_USER_REPORTS,
  MAIN_MENU_DATABASE_REPORTS,
};
// NULL without a current window.
Widget main_view_menu(main_menu_t menu);
Widget main_view_cascade(main_menu_t menu);
// New empty pulldowns for the report scripts ("ReportsPulldown") and for
// the Commands menu ("CmdPullDown") in place of the old ones, which are
// destroyed; a Commands button that was hidden stays hidden.
void main_view_renew_script_reports_menu();
void main_view_renew_command_menu();

// The window's title as the shell had it when the window was built (group
// switches compose titles from it); NULL when it is unknown.
const char *main_view_base_title();
void main_view_set_title(const char *title);

// View → Text match... shown (once the Text Match dialog exists), and the
// tool bar's button with it when with_tool_bar_button.
void main_view_show_text_match(bool with_tool_bar_button);
// New Issue, View, Reports, Commands and Database by "Issue_create",
// "Issue_view", "Issue_commands" and "Issue_database"; the tool-bar buttons
// of what is refused are removed.
void check_user_access();
// The report entries by "Issue_reports_modify", "Issue_reports_view" and
// "User_reports"; it never makes an entry sensitive.
void set_reports_menu();

// Disconnect greys the bars and the list, takes the drag target away and
// shows Reconnect (remote mode); Reconnect's success undoes it.
void main_view_show_disconnected();
void main_view_show_reconnected();
// The shell raised over the program's other windows.
void main_view_raise();

// ---- the column switches and the tool bar

// The list's modification-date and days-since-modification columns.
int display_date_modified();
int display_days_modified();
// Widens the shell by 100 pixels per column switch that is on.
void init_width();
Boolean get_hide_toolbar();
// Sets the tool-bar switch and applies it: hidden, the tool bar (and the
// drag target) go and the list hangs below the menu bar.
void set_hide_toolbar(Boolean hide);
// Dragging on when the database has a group that is no issues group and
// the resources allow it (enableDnd), else off.
void follow_dnd_setting();
// The loaded image on the drag target while rows are selected and dragging
// is on, else the empty one.
void set_drag_target();
// The drag target's loaded (true) or empty image, when it exists.
void show_drag_image(bool loaded);

#endif
