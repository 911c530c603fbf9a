#ifndef LATER_STANDINS_H
#define LATER_STANDINS_H

// Windows and operations of the Issues program that start-up calls and that
// are not built yet. Each stands in here (later_standins.cc) until its own
// unit exists; that unit then takes its declaration from this header and
// its stand-in from later_standins.cc. The toolkit's own not-yet-built
// calls are declared in toolkit_later.h and stand in in the same unit.

#include <X11/Intrinsic.h>

#include "main_window.h"

// Exit from the File menu and the window manager's close.
void IssuesExit(Widget w, XtPointer client_data, XtPointer call_data);
// A choice of the Groups menu.
void change_group_callback(Widget w, XtPointer client_data, XtPointer call_data);
// The Database menu.
void load_db_menu();

// The main window's list, tool bar and access checks.
void attach_hidden_issues_menu(Widget list, Boolean with_copy);
void set_hide_toolbar(Boolean hide);
void init_width(issues_main_w1_objects *record);
void check_user_access(issues_main_w1_objects *record);
void set_reports_menu();

// Server notices.
void set_ignore_oob(int flag);
void connect_oob();
void oob_refresh();

// Windows made at start-up.
void IssuesCreateFilterAndSort(Widget parent);
void ActivityInitialize(Widget parent, const char *name);
void ObjectsInitialize(Widget parent);
void file_attachment_ui_create(Widget parent);
void fileAttachHist_ui_create(Widget parent);
void FileAttachViewer_ui_create(Widget parent);
void match_p1_objects_initialize(Widget parent);
void findtext_p1_objects_initialize(Widget parent);
void init_chooser(Widget owner, const char *app_name, const char *app_class);
int sync_chooser_dir();

// The list, its filter and the menus filled from tables.
void populate_filter_form(int first_time);
void my_do_filter();
void load_report_menu();
void load_command_menu(Widget pulldown, Widget button, Widget list);
int populate_rpt_menu(const char *program, Widget menu, Widget button, char **default_name, const char *mode);
void init_report_locales();
int loadAssocViewerList();

#endif
