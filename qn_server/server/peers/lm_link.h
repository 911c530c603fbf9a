#ifndef QN_SERVER_LM_LINK_H
#define QN_SERVER_LM_LINK_H

// The central server's own connection to the login manager: the wait limit
// of each call, the announcement of this server and its proof, the
// registrations of clients, the relayed calls of the user requests, and the
// connection opened again when it broke.

#include <optional>

#include "sock_transfer.h"

// How long one call to the login manager may wait for it; past that the
// login manager counts as down (Pipe_error) until it is reached again. A
// try of the loop's own to reach it again waits less: it comes back every
// few seconds while the login manager hangs, and no client asked for it.
enum { QN_LM_CALL_SECONDS = 10, QN_LM_RETRY_SECONDS = 2 };
// Held for a call to the login manager: the outermost one sets the wait
// limit, so a call made of other calls (a probe, a reconnection, the probe
// again) has its seconds in all.
class lm_call_limit {
 public:
  explicit lm_call_limit(int seconds = QN_LM_CALL_SECONDS);
  ~lm_call_limit();
  lm_call_limit(const lm_call_limit &) = delete;
  lm_call_limit &operator=(const lm_call_limit &) = delete;

 private:
  std::optional<qn_wait_limit> limit_;
};

extern int Pipe_error;

// Reads the installation key once at start: 0, or SERVER_EXIT_FAILURE when
// it cannot be read (reported): a server that cannot prove itself would
// never be listed.
int read_server_key();
// SET_DB_SERVER_INFO with the proof made with the installation key: 0, the
// login manager's refusal (QN_PROOF_CLAIM_REFUSED, QN_PROOF_NOT_ACCEPTED,
// both reported) or the transfer code of a failed step.
int send_db_server_info(const char *addrs, int server_port, int kid_port, const char *tag_file);
// The address list, ports and status file the login manager was told, kept
// to tell it again.
void remember_db_server_info(const char *addrs, int server_port, int kid_port, const char *tag_file);

int lm_is_up();
void pipe_catcher(int sig);
// Registers the text with the login manager: the client's number, or 0.
int register_client_id(const char *text);
void de_register_client(const char *identity);
// Re-opens the login-manager connection after it broke; 1 when it is back.
int reconnect_lm();
// The login-manager connection for the loop to watch (-1 while it is down).
int lm_watch_fd();
// The loop found the watched descriptor readable: a closed connection is
// given up, to be opened again by keep_lm_registration.
void lm_readable(int sock);
// Between passes: a login-manager connection that is down is opened again,
// and the server registered anew, 10 s after the last try ended. The
// pass's wait, shortened to the next try.
int keep_lm_registration(int seconds);

// A login manager that went away has closed its end: that is seen without a
// round trip, and the connection is opened again once when it is back.
void lm_ready();
bool lm_transfer_failure(int result);
// A transfer failure, a login manager that held an answer past the wait
// limit included, leaves the login-manager connection out of step: the next
// relay opens it again. The result.
int lm_relayed(int result);
// One call to the login manager. A request's calls together wait for it no
// longer than the server's bound for them: the handler holds an
// lm_call_limit around them all.
template <typename Call>
int lm_relay(Call call)
{
  lm_call_limit limit;
  lm_ready();
  return lm_relayed(call());
}
// The user's group from the login manager (qn_user_group), the connection
// opened again first when the login manager went away and came back.
int relay_user_group(const char *user, char **group);

#endif
