#ifndef AGENT_FRAME_H
#define AGENT_FRAME_H

// What the three tool agents (issues_kid, versions_kid, threads_kid) do the
// same way for every HANDLE_QN_REQUEST_FMT request: receive the record,
// acknowledge it at once, stop on -99, open the request's command log,
// reload the group's action scripts when the group changes, connect to the
// daemon the GUI borrowed, scramble the version commands on the GUI's own
// host, run the action and answer. Each agent gives its action table, its
// script loader and its program texts; the frame owns the connections.

#include <cstddef>
#include <cstdint>

#include "qn_daemon.h"

// Actions every agent knows.
enum {
  QN_ACTION_STOP = -99,
  QN_ACTION_CMD = 29,
  QN_ACTION_EXPAND = 55,
};

// One request as an action sees it.
struct agent_call_t {
  qn_request_t req;    // integers in host order, every text ended by a NUL
  qn_response_t resp;  // an action may set flag2
  int scramble;        // 1: the request's version commands go scrambled
};

typedef int (*agent_action_fn)(agent_call_t *call);

struct agent_action_t {
  int32_t action;
  agent_action_fn run;
};

struct agent_program_t {
  // "Issues_kid": names the receive failure and the stop line.
  const char *name;
  // Debug line on entry; nullptr for none.
  const char *entry_line;
  const agent_action_t *actions;
  size_t action_count;
  // Empties the program's script table and loads the current group's
  // Actions file into it.
  void (*load_scripts)();
  // 1: QUARN_ISSUES, QUARN_FILE and QUARN_TITLE are exported from the record.
  int export_request;
};

// The agent's main: start-up, handshake and the request loop serving
// program, which must outlive the process; never returns.
[[noreturn]] void agent_main(int argc, char **argv, const agent_program_t *program);

// The frame's state, for the actions.
int agent_client_socket();
// The daemon connection, 0 when none.
int agent_vcsd_socket();
int agent_remote();
int agent_parent_pid();
const char *agent_workdir();
// The universe-environment buffer (QN_UNIVERSE_ENV_SIZE bytes).
char *agent_universe_env();
// The next request reloads its group's scripts, whatever the group.
void agent_forget_group();

// Stores a script text of the Actions file into a QN_SCRIPT_TEXT_SIZE slot
// after path expansion on this host; nullptr stores "".
void agent_store_script(char *slot, const char *text);

// Action 29: runs the command with QUARN_FILE_LIST naming the list file,
// then empties QUARN_FILE_LIST; the command's result.
int perform_cmd(const char *cmd, const char *list_file);
// Action 55: the record's filename expanded on this host, sent at once as
// a possibly-NULL string; the send's result.
int agent_expand_text(agent_call_t *call);

#endif
