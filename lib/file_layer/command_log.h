#ifndef COMMAND_LOG_H
#define COMMAND_LOG_H

// The per-process command log: commands a program runs through the shell
// are appended to it with their output and their outcome, so that a failed
// operation can point the user at what happened.
//
// Entries are "\n****- '<text>'\n" header lines; a command's header is
// followed by its output and an outcome entry ("EXITED - <code>",
// "STOPPED - <signal>", "SIGNALED - <signal>" or "UNKNOWN - <status>").
// The log is private to its owner (mode 0644, in the process's own
// temporary directory).

#include <string>

// Chooses a new log: a fresh name in QUARN_TMP ("/tmp" when unset) with the
// prefix "QUARN", else "./QUARN_LOG.<pid>".
void create_log_file();
// The current log's path ("" before the first create_log_file).
const char *log_filename();
// Appends one header entry.
void append_to_log(const char *text);
// Appends a header entry for a command the caller ran itself and
// "Returned: <result>".
void log_cmd(const char *cmd, int result);
// Runs the command line through the shell with its output and errors
// appended to the log (a log is chosen first when there is none). The
// command's exit code; 2 stopped, 3 ended by a signal, 4 anything else.
int do_cmd(const char *cmd);

// The text as one shell word: in single quotes, each single quote written
// as '\''.
std::string qn_shell_quote(const char *text);

#endif
