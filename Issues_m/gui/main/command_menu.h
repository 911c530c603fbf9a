#ifndef COMMAND_MENU_H
#define COMMAND_MENU_H

// The Commands menu: the site's commands of the group's Commands table,
// one menu entry each ("label<TAB>command line"; "SEPARATOR" adds a
// separator). Choosing an entry runs its command in the agent with the
// selected issues' names in the file QUARN_FILE_LIST names; what it prints
// shows in a "Command Output" browse window.

#include <X11/Intrinsic.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent_link.h"

typedef struct {
  Widget cmd_menu; // the pull-down
  Widget b_cmd;    // its menu button
  Widget list;     // the list whose selection is handed over
} commands_table_t;

enum { QN_MAX_COMMANDS = 64 };

typedef struct {
  char label[80];
  char cmd[1024];
  short print;
  int name_only;
} script_t;

extern script_t Command[QN_MAX_COMMANDS];

// A group table's lines with their numbers, read whole through the file
// layer in that mode; a line longer than 4096 characters is left out with
// a warning naming the file, never cut.
std::vector<std::pair<int, std::string>> table_lines(FILE *fp, int mode, const std::string &file);
extern int Command_index;

// Fills the pull-down from the current group's table; the button shows
// only when there is an entry.
void load_command_menu(commands_table_t *table);
void load_command_menu(Widget pulldown, Widget button, Widget list);
// A menu entry (client data: the list).
void command_callback(Widget w, XtPointer client_data, XtPointer call_data);
// The agent's answer, success or failure.
void command_success(qn_response_t *response);
// Ends a run: the output shown when there was any, the files gone, idle.
void command_complete();

#endif
