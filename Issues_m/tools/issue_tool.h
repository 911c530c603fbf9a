#ifndef ISSUE_TOOL_H
#define ISSUE_TOOL_H

// What the two issue command-line tools (qn_issue_modify and
// qn_issue_submit) share: their start-up against the central server, the
// exit handler that copies the command log to standard output, the version
// command exchange with a borrowed daemon, and the steps both take with
// scripts, mail, copies and text panes.
//
// A tool's messages go to standard output; its error output goes into the
// command log from start-up step 5 on, and the whole log follows on standard
// output when the tool ends.

#include <cstdio>
#include <initializer_list>
#include <string>

#include "issue_actions.h"
#include "qn_attr_types.h"
#include "qn_exit_codes.h"
#include "qn_sum_types.h"

// Which tool runs.
struct issue_tool_t {
  const char *name;      // identification, log banners, CHECK_RET lines
  const char *operation; // the access-list operation it needs
  const char *refusal;   // the second line of that refusal
};

// Program state, set once at start.
extern std::string my_name;               // the program name as invoked
extern const char *const Separator[2];    // the PROBLEM and SOLUTION lines
extern std::string Pane_files[2];         // the two pane files, "" until split
extern char Action_env[64];               // the QUARN_ACTION entry
extern list_attr_desc_t *State_info;      // the states, NULL without STATE
extern int Num_possible_states;
extern int Issue_group_num;               // the group's index in the server's list
extern attr_desc_t **Attr_desc;           // the group's descriptors
extern int Num_attr;
extern int Own_pid;
extern int Parent_pid;

// Start-up steps 1 and 2: notes the process ids, enters /tmp (status 1
// when it cannot) and exports QUARN_PID as the parent's id.
void tool_begin(int argc, char **argv);
// A path of the command line: a relative one names a file below the
// directory the tool was started in, not below /tmp.
std::string tool_path(const char *arg);
// Takes every "-debug" out of argv (switching debug output on); argc
// becomes the count left.
void tool_take_debug(int *argc, char **argv);
// The usage message: "<name>: USAGE...\n" on standard error and the line
// with args on standard output.
void tool_usage(const char *args);
// tmpdir_control; the pane names emptied.
void tool_prepare();
// Start-up steps 3 (user and work directory) to 11: server, command log,
// exit handler, identification, group, subscription, access list, action
// scripts, descriptors and states. Every failure ends the run.
void tool_connect(const issue_tool_t &tool);

// Prints on standard output and flushes, so that the messages keep their
// order with the command log copied after them.
void tool_say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// 1 when name is the current group's display name of its own number.
int tool_issue_name_ok(const char *name);

// The name of the first state, "Submitted" without a STATE attribute.
const char *tool_first_state();

// One version command of a tool on the borrowed daemon (sock 0: none):
// fn names the step in the command log, cmd is 13, 47 or 48, the record
// carries the issue name, the versions and the title, and the source file
// travels whole. The daemon's log text goes to the command log; the source
// is removed once the daemon has answered when remove_source is set.
// 0; 125 without a daemon; 118 (13, 47) or 120 (48) when the daemon reports
// failure; else the transfer code of the broken step.
int tool_vcs_exchange(int sock, int scramble, const char *fn, int cmd, const char *issue, const char *rev,
                      const char *rev2, const char *title, const char *source, bool remove_source);

// Runs a script through the command log with QUARN_ACTION=<action> and each
// argument one shell word: its status.
int tool_script(const char *script, const char *action, std::initializer_list<const char *> args);
// Runs the site's mail command with the issue, the list, the version and
// the process id, each one shell word; its status is not used.
void tool_mail(const char *command, const char *issue, const char *list, const char *version, int pid);
// Joins the Permissions cell's addresses ("a, b").
std::string tool_mail_list(const char *extra);

// Copies a file whole (copy_file): 0, or QN_COPY_FAILED after "CMD:
// copy_file ..." and "RET: ..." on standard output, no copy left.
int tool_copy(const std::string &from, const std::string &to);
// Copies the issue file to the hash name in the work directory, splits the
// copy into the two pane files and removes it: 0 or QN_COPY_FAILED.
int tool_split(const char *issue, const char *source);
// Stores each pane whose file is set as the issue's Latest text; a pane
// file that cannot be read is named on standard output.
void tool_store_panes(const char *issue);

// Appends the lines of the group's Solution_template table to an issue
// file (nothing when the table cannot be opened).
void tool_solution_template(FILE *fp);

// Completes the introduction of the item as version 1.1 in the first state
// with the note: 0, or 110 after the message.
int tool_intro_complete(file_summary_t *item, const char *note);

// Prints the server's text for "Database write error".
void tool_db_write_error();

// Removes the files of the work directory whose names begin with the issue
// name.
void tool_remove_issue_files(const char *issue);

#endif
