#ifndef VCSD_BORROW_H
#define VCSD_BORROW_H

// Borrowing a version-control daemon from the central server for one
// operation, giving it back, and the remote-command request a borrower may
// send it.

// Asks the server for a daemon and connects to it: the socket, or 0 when
// none was obtained (the reason on standard error). Nothing is sent to the
// daemon on connecting.
int vcs_daemon_connect();

// Closes the socket and gives the daemon back (to the agent, when there is
// one, and to the server).
void vcs_daemon_disconnect(int vcsd_socket);

// Runs cmd_line on the daemon as user in group: the command's exit code, or
// the transfer code of a failed step. *logfile gets the command's log text
// (caller frees; NULL when none arrived). A notice the daemon sends back is
// written to $QUARN_TMP/Quarn_notice.<pid>.<exit code> for the caller to
// show.
int exec_remote_cmd(int vcsd_socket, const char *cmd_line, const char *user, const char *group, char **logfile);

#endif
