#ifndef ISSUES_EXIT_H
#define ISSUES_EXIT_H

// How the Issues program ends. Exit (the File menu, the main window's
// close) asks first while an issue is being edited; a user's exit runs the
// group's exit script (the Actions entry EXIT.APPLY) before the program
// ends. Disconnect and Reconnect are the connection's (connection.h).

#include <X11/Intrinsic.h>

#include "actions_table.h"
#include "exit_notice.h"

// The exit script: before_script holds the path-expanded before-script of
// EXIT.APPLY; after_script is not used.
extern before_after_t gsIssuesExitScripts;

// The Exit entry and the main window's close.
void IssuesExit(Widget w, XtPointer client_data, XtPointer call_data);
// Cancel of the exit notice: pops it down, and close requests ask again.
void IssuesQuitCancel(Widget w, exit_notice_p1_objects *record);
// Ends the program with status 0; user_exit 1 also runs the exit script and
// deletes the report engine's temporary files (0: the server ended the
// connection). Never returns.
[[noreturn]] void IssuesQuitOk(int user_exit);
// Callback of load_action_scripts: takes EXIT.APPLY (any case).
void set_exit_button(const char *operation, const char *before, const char *after);
// Runs the command line as "(<cmd>) 2>&1" in the client mode; the raw
// status.
int do_exit_cmd(const char *cmd);

// While the report designer's filter or format window is open, exits,
// disconnects and database and group switches are refused: 1 after the
// notice "A report filter/format dialog is still active." over the main
// window, else 0.
int refuse_while_report_dialog_open();

#endif
