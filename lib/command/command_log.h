#ifndef COMMAND_LOG_H
#define COMMAND_LOG_H

#include <cstddef>

// The per-process command log: an operation that runs shell commands first
// chooses a log; every command is written to it as a header line, runs with
// its standard output and error appended to it, and ends with a line that
// tells how it ended. Callers name the log in their messages, so that a
// failure can be explained from it. The log is only ever appended to.

// Bytes of the log's path, its terminating zero included.
enum { QN_LOG_NAME_SIZE = 4096 };

// Results of do_cmd besides a command's own exit code.
enum {
  QN_CMD_STOPPED = 2,
  QN_CMD_SIGNALED = 3,
  QN_CMD_UNKNOWN = 4,
};

// Chooses a new log: a file made new, private to this user (mode 0644), in
// QUARN_TMP (/tmp when unset) with a name beginning "QUARN"; in remote client
// mode a name the agent gives. When none can be had: "./QUARN_LOG.<pid>".
void create_log_file();
// The current log's path; empty before the first create_log_file.
const char *log_filename();
// Appends "\n****- '<text>'\n".
void append_to_log(const char *text);
// Appends a command that the caller ran itself, with its result.
void log_cmd(const char *cmd_line, int result);
// The result of a command that ended with the wait status: its exit code,
// or QN_CMD_STOPPED, QN_CMD_SIGNALED or QN_CMD_UNKNOWN; outcome gets the line
// the log is given for it ("EXITED - <code>", "SIGNALED - <signal>", ...).
int command_outcome(int status, char *outcome, size_t size);
// Logs the command line, runs it through the shell as "(<line>) >><log> 2>&1"
// and logs how it ended. Returns its exit code, or QN_CMD_STOPPED,
// QN_CMD_SIGNALED or QN_CMD_UNKNOWN. The caller quotes what it puts into the
// line; the log's own path is quoted here. The caller chooses the log
// first: before any, the shell refuses the line and the command is not run.
int do_cmd(const char *cmd_line);

#endif
