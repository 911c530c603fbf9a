#ifndef SUBMIT_VCS_H
#define SUBMIT_VCS_H

// The exchange of a web submission with a borrowed version-control daemon:
// the introduction (command 49) and the modification (50) of an issue from
// its issue file, and the after-scripts (51). Each request goes after a
// VCS_COMMAND header of number 0 and is followed by the issue file (its
// size, then its bytes) and the e-mail list. These are the web program's
// own operations; the command-line client's of the same names are others.

// The operation of a request: what the daemon's issue scripts run for.
enum {
  SUBMIT_OP_CREATE = 0,
  SUBMIT_OP_MODIFY = 1,
};

// The daemon's answer to 49: 0 when the issue text is in the store; else
// its status, or 118 when the failure came without a notice, or the code
// of a broken step. A notice is kept in
// <QN_VK_TMP>/Quarn_notice.<pid>.<status> for the error page.
int perform_intro(int sock, const char *issue_name, const char *issue_file, const char *email, int operation);
// The same for 50 (120 without a notice); *version receives the new
// version the daemon made (when 0 is returned).
int perform_increment(int sock, const char *issue_name, const char *issue_file, const char *email, int operation,
                      char *version, int version_size);
// Command 51: the daemon runs the operation's after-script on its own;
// nothing comes back. 0 or the code of the broken step.
int vk_after_scripts(int sock, const char *issue_name, const char *issue_file, const char *email, int operation);
// After a failed command: the notice number (0 none) and, when one came,
// its text written to the notice file. The number, or minus the code of a
// broken receive.
int recv_vk_notice(int sock, int status);

#endif
