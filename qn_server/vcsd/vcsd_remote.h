#ifndef VCSD_REMOTE_H
#define VCSD_REMOTE_H

// Command lines the borrowing client has the daemon run in its work
// directory: EXEC_REMOTE_CMD, and WWW_EXEC_REMOTE_SCRIPT, which first takes
// settings for the environment and acknowledges the parameters.

#include <string>

// Each receives its items and answers; 0, or the transfer code of a failed
// receive (nothing answered; the connection is out of step).
int handle_exec_remote_cmd(int sock);
int handle_exec_remote_script(int sock);
// Runs the line of the request (named for the log) with QUARN_USER (the
// user the daemon is lent to), QUARN_PID (the daemon's own) and the group
// made current, when the borrower may have it run; then answers the exit
// status (1 for a line refused), the log text, the notice flag and the
// notice text when the command left one. 0 or a transfer code.
int do_remote_cmd(int sock, const char *request, const std::string &cmd, const std::string &group);

#endif
