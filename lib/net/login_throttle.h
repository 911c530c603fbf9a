#ifndef LOGIN_THROTTLE_H
#define LOGIN_THROTTLE_H

// Password guessing made slow, for the servers that check passwords on a
// connection (the login manager, and the central server's relay). Each
// failed check of a connection is logged with the user and the peer's
// address (never the password), and its answer is held back: 1 s after the
// first failure, then 2, 4 and 8 s, and 10 s from the fifth on. The serving
// loop reads nothing more from a held connection until the answer has gone
// (serve_hooks_t.held_until and release), so that a wait costs the other
// clients nothing. A connection ends once the answer of its fifth failure
// has gone. The count lives and dies with the connection: a right password
// after the wait is served as always, and nobody else's failures delay it.

#include <cstdint>

enum {
  // Failed checks after whose answer a connection ends.
  LOGIN_FAILURES_MAX = 5,
  // Seconds an answer waits at the most.
  LOGIN_WAIT_MAX = 10,
};

// Seconds the answer of a connection's nth failed check waits.
int login_failure_wait(int failures);

// Whether a validation result (qn_passwd.h) is a failed check: anything but
// a right password.
bool login_check_failed(int result);

// The connection opened or ended: its count starts again and a held answer
// is dropped.
void login_throttle_forget(int fd);

// After a failed password check of the connection on behalf of the
// request named who: counts and logs it, and holds the answer (one
// NUMERIC_RESPONSE number), which the caller then does not send.
void login_hold_failure(int fd, const char *who, const char *user, int32_t answer);

// Until when (serve_clock_ms) the connection's answer is held; 0 none.
int64_t login_held_until(int fd);

// The held answer's time has come: it is sent. True when the connection is
// to end now (that was its fifth failure, or the answer could not be sent).
bool login_release(int fd);

#endif
