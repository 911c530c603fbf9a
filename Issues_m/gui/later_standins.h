#ifndef LATER_STANDINS_H
#define LATER_STANDINS_H

// Windows and operations of the Issues program that start-up calls and that
// are not built yet. Each stands in here (later_standins.cc) until its own
// unit exists; that unit then takes its declaration from this header and
// its stand-in from later_standins.cc. The toolkit's own not-yet-built
// calls are declared in toolkit_later.h and stand in in the same unit.

#include <X11/Intrinsic.h>

#include "main_window.h"
#include "qn_sum_types.h"

// Exit from the File menu and the window manager's close.
void IssuesExit(Widget w, XtPointer client_data, XtPointer call_data);
// A choice of the Groups menu.
void change_group_callback(Widget w, XtPointer client_data, XtPointer call_data);
// The Database menu.
void load_db_menu();

// Disconnect and Reconnect of the File menu and the drag target's place
// (remote mode).
void IssuesDisconnect(Widget w, XtPointer client_data, XtPointer call_data);
void IssuesReconnect(Widget w, XtPointer client_data, XtPointer call_data);

// The windows the main window's menus and tool bar open (each a callback;
// the client data is not read unless said).
void IssuesFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void ShowTextMatch(Widget w, XtPointer client_data, XtPointer call_data);
void IssueNumberDisplay(Widget w, XtPointer client_data, XtPointer call_data);
// client data: the shell the print command prompt belongs to.
void PrintSetup(Widget w, XtPointer client_data, XtPointer call_data);
void ShowEmail(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineDisplay(Widget w, XtPointer client_data, XtPointer call_data);

// The issue window: an issue of the list opened, a new issue begun, and the
// open windows told of the issues the last list refresh changed.
void get_and_display(file_summary_t *issue);
void create_new_issue();
void note_changed_issue_windows();

// The text-match window's record; NULL until that window exists.
typedef struct {
  Widget p1;
} match_p1_objects;
extern match_p1_objects *Match_p1;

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

// The menus filled from tables.
void load_report_menu();
void load_command_menu(Widget pulldown, Widget button, Widget list);
int loadAssocViewerList();

#endif
