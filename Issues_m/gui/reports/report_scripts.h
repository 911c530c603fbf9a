#ifndef REPORT_SCRIPTS_H
#define REPORT_SCRIPTS_H

// The group's report scripts: the table file Reports ("label<TAB>command
// [option[,option]]", "SEPARATOR" for a separator), read into the script
// table and shown as the entries of the main window's "Run script reports"
// menu and of the Text Match dialog's Reports menu.

#include <X11/Intrinsic.h>

#include <string>

#include "browse_window.h"
#include "command_menu.h"

enum {
  QN_MAX_REPORTS = 64,
  REPORT_LIST_FILE = 501,   // once, with a file of the selected names
  REPORT_ENVIRONMENT = 502, // once per issue, its attributes in the environment
  REPORT_PER_ISSUE = 503,   // once per issue, its latest text fetched for the script
};

extern script_t Report[QN_MAX_REPORTS];
extern int Report_index;

// What one line of the table is.
enum {
  REPORT_LINE_SKIPPED = 0,   // empty or a comment
  REPORT_LINE_SEPARATOR = 1,
  REPORT_LINE_ENTRY = 2,     // *entry filled
  REPORT_LINE_NO_COMMAND = 3, // a label without a command
  REPORT_LINE_TOO_LONG = 4,  // a command longer than the table holds
};
// Parses one line (without its newline) into *entry: the label with " *"
// when printing (cut to the table's 79 characters), the command, the print
// flag and the mode. *label gets the label as written.
int parse_report_line(const std::string &line, script_t *entry, std::string *label);

// (Re)reads the current group's table and fills both menus.
void load_report_menu();
// Callback of every script entry (client data: 1 for the Text Match
// dialog's menu, 0 for the main window's): runs the entry's script on the
// selected issues of that window's list, one agent request at a time.
void report_callback(Widget w, XtPointer client_data, XtPointer call_data);

// The steps of a run: the next request, the agent's answer (success or
// failure alike), and the end, which shows or prints what was collected.
void do_next();
void report_success(qn_response_t *response);
void report_complete();
// Shows the collected output: HTML in the web browser, other text in the
// output window.
void handleReportText(browse_w1_objects *win, const char *file);
// Reads the whole file (through the file layer in the current mode) into a
// new buffer at *text: 0, 1 the file cannot be opened, 2 no buffer, 3
// nothing could be read.
int load_text(const char *file, char **text);

#endif
