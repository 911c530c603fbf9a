#ifndef AGENT_OPS_H
#define AGENT_OPS_H

// Pieces the Issues and Threads agents build their operations from: one
// version command on the daemon connection of the frame (group scripts run
// through run_action_script of vcs_steps.h).

#include <string>

// One version command's record texts and flags.
struct agent_vcs_cmd_t {
  int cmd;
  const char *filename;
  const char *rev;
  const char *rev2;
  const char *title;
  int expand_keywords;  // the bump flag for 46
  int is_binary;
};

// Sends the command on the frame's daemon connection (scrambled when
// scramble is set), the file send_file when given, and receives the status,
// the file into recv_file when given and the status is 0, and the log text
// into the command log. A text that does not fit its record field is
// refused before anything is sent (named in the log, result 1). The
// status, 1 when the received file could not be written, or a transfer
// code. *log_arrived (may be NULL) tells whether the log text came.
int agent_vcs_command(int scramble, const agent_vcs_cmd_t &c, const char *send_file, const char *recv_file,
                      const char *fn, bool *log_arrived = nullptr);

// "<name>#<pid>", the agents' per-process copies of a file.
std::string agent_pid_name(const char *name, int pid);

#endif
