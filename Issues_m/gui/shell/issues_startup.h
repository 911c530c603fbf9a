#ifndef ISSUES_STARTUP_H
#define ISSUES_STARTUP_H

// The Issues program's start-up: what must exist before the event loop runs
// (connection, agent, main window, resources, rc settings), and a second
// phase from a 0-ms timer once the loop turns (the other windows, the group,
// the list and the menus); and the hooks through which the toolkit, the
// report designer and the program's own lower units call back into it.

#include <X11/Intrinsic.h>

// Hands the toolkit (gui_hooks.h) and the report designer
// (report_host.h) the program's hooks: its second start-up step, its busy
// state, its items and descriptors, its report refresh and its menus of
// saved definitions; and the program's lower units theirs: the windows the
// busy state covers, the list refresh. The program's main calls it first;
// in-process tests and benchmarks of the program's units call it too.
void install_issues_hooks();

// The second start-up step, the toolkit's start_client_init hook: the
// connection, the agent and the main window.
void connect_and_build();

// The value of QUARN_MIN_TIMEOUT: its leading integer, 0 for a text that
// is no count of milliseconds (no digits, negative, too large).
int min_timeout_value(const char *text);

// Init, start and the event loop; never returns.
void start_issues(int *argc, char **argv);
// The rc file name, the groups, the choice of the first issues group.
void issues_connect_server();
// The second phase (a 0-ms timer callback).
void complete_issues_init(XtPointer client_data, XtIntervalId *id);

#endif
