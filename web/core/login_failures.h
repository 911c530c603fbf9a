#ifndef WEB_LOGIN_FAILURES_H
#define WEB_LOGIN_FAILURES_H

// Failed web logins made slow. Every request is a run of its own, so the
// failures are counted in a file of the web working directory
// (<QN_VK_TMP>/login_failures, which the central server makes at its start
// and empties of files), per browser address and user name: the
// answer of a failure waits as long as the servers' does for a connection
// (login_throttle.h: 1 s after the first, then 2, 4 and 8 s, and 10 s from
// the fifth on), and a login for the same address and user that comes
// before that wait is over (sent beside it, not after its answer) waits
// for its end first. A right password after the wait logs in as always and
// forgets the count; a count without a failure for 15 minutes is forgotten
// too. Nobody's failures delay another address or user. Each failure is
// logged with the user and the address, never the password.

#include <string>

// Before a password check: waits until the last failure's wait for the
// address and user is over (at most LOGIN_WAIT_MAX seconds).
void web_login_wait_turn(const std::string &address, const std::string &user);

// After the check: a failure is counted, logged and waited for; a success
// forgets the address and user's failures.
void web_login_note(const std::string &address, const std::string &user, bool failed);

#endif
