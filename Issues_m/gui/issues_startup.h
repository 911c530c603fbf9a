#ifndef ISSUES_STARTUP_H
#define ISSUES_STARTUP_H

// The Issues program's start-up: what must exist before the event loop runs
// (connection, agent, main window, resources, rc settings), and a second
// phase from a 0-ms timer once the loop turns (the other windows, the group,
// the list and the menus). Also the program's busy hook.

#include <X11/Intrinsic.h>

// The separator line of text pane n (1 or 2), filled in the second phase.
enum { NUM_TEXT_PANES = 2 };
extern char *Separator[NUM_TEXT_PANES];

// 1 while the program is busy.
extern int Is_busy;

// Hands the toolkit (gui_hooks.h) and the report designer
// (report_host.h) the program's hooks: its second start-up step, its busy
// state, its items and descriptors, its report refresh and its menus of
// saved definitions. The program's main calls it first; in-process tests
// and benchmarks of the program's units call it too.
void install_issues_hooks();

// The second start-up step (the toolkit's start_client calls it).
void start_client_init();

// Locks (1) or unlocks (0) all of the program's windows at once; the
// windows' server notices held meanwhile are acted on when it ends.
void busy(int flag);

// busy(1), except that a main window not shown (one a database switch is
// about to show again) takes no input and is left unmasked, as a new one
// without a window yet is; busy(0) ends it as ever.
void busy_but_hidden_main();

// busy(1) whose windows' masks are read while the caller goes on (a request
// to the server, say): busy_finish() waits for them, as does anything that
// asks whether a window is busy or shows a notice.
void busy_begin();
void busy_finish();

// The value of QUARN_MIN_TIMEOUT: its leading integer, 0 for a text that
// is no count of milliseconds (no digits, negative, too large).
int min_timeout_value(const char *text);

// Init, start and the event loop; never returns.
void start_issues(int *argc, char **argv);
// The rc file name, the groups, the choice of the first issues group.
void issues_connect_server();
// The personal and the database report definitions in their menus of the
// current main window (at start-up and after every switch).
void fill_report_definition_menus();
// The second phase (a 0-ms timer callback).
void complete_issues_init(XtPointer client_data, XtIntervalId *id);

#endif
