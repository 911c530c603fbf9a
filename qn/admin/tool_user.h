#ifndef TOOL_USER_H
#define TOOL_USER_H

// The administration tool's user. The site's launcher, which authenticated
// whoever started the tool, writes a login-manager user and its password
// as two lines on the daemon's standard input. The daemon proves them at
// the login manager before it acts for that user: until then, and when the
// proof fails, nobody is proved and the daemon works under the account it
// runs as. The password is wiped once the login manager has answered and
// never reaches any output.

// Reads the two lines from fd within wait_ms: each must end with a line
// end, the user be at most 16 printable characters without blanks and the
// whole input short. Anything else is reported and leaves nobody to prove.
// 0 when a user and password wait to be proved, else 1.
int read_tool_credentials(int fd, int wait_ms);

// Whether a user and password wait to be proved.
bool tool_proof_pending();

// Proves them over a connection of its own to the login manager, at the
// first address of the comma list that answers: VALIDATE_USER and, for a
// valid user, GET_USER_GROUP. A valid user becomes the process's identity
// (USER, QUARN_USER, LOGNAME, QUARN_USER_GROUP); any other answer is
// reported as "<program>: user <user> not proved (<answer>)". When no
// address answers, the proof waits for the next connection. Returns the
// login manager's answer, or the connection or transfer code.
int prove_tool_user(const char *hosts, int port);

// The proved user, NULL while nobody is.
const char *proved_tool_user();

#endif
