// The central server's own connection to the login manager: the wait limit
// of its calls, the announcement of this server with the proof made with
// the installation key, client registrations, the calls relayed for the
// user requests, and the connection opened again after it broke.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

#include "client_server.h"
#include "identity_text.h"
#include "installation_key.h"
#include "lm_link.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "server_exits.h"
#include "server_startup.h"
#include "sock_transfer.h"

int Pipe_error = 0;

namespace {

// The installation key, read once at start; it proves this server to the
// login manager at every registration.
qn_installation_key Server_key;

// The address list, ports and status file told to the login manager, to
// tell a new login-manager connection again.
std::string Told_addrs;
int Told_port = 0;
int Told_kid_port = 0;
std::string Told_tag_file;
int Told = 0;
// A new login-manager connection owes it the announcement and its proof.
// The login manager connects back to check it and waits for the greeting
// (at most 2 s): it goes out after the request's own exchange with the
// login manager, when the server is about to return to its loop and greet.
int Announce_due = 0;

void announce_if_due()
{
  if (!Announce_due)
    return;
  const int ret = send_db_server_info(Told_addrs.c_str(), Told_port, Told_kid_port, Told_tag_file.c_str());
  // A refusal is final until the next connection; a failed exchange leaves
  // the connection out of step, to be opened again.
  if (ret == 0 || ret == QN_PROOF_CLAIM_REFUSED || ret == QN_PROOF_NOT_ACCEPTED)
    Announce_due = 0;
  else
    Pipe_error = 1;
}

// Calls to the login manager under way, one inside the other.
int Lm_call_depth = 0;

// While the login manager is not reached, it is tried again this often.
const int Lm_retry_interval = 10;
time_t Next_lm_try = 0;

} // namespace

int read_server_key()
{
  const std::string path = installation_key_path();
  std::string why;
  if (read_installation_key(path, &Server_key, &why) == 0)
    return 0;
  eprintf("Cannot read the installation key %s: %s\n", path.c_str(), why.c_str());
  return SERVER_EXIT_FAILURE;
}

int send_db_server_info(const char *addrs, int server_port, int kid_port, const char *tag_file)
{
  lm_call_limit limit;
  // The claim and its proof leave together; the proof's first answer
  // flushes them.
  const int buffered = buffer_send_data_status();
  buffer_send_data_enable();
  int sock = lm_socket();
  request_t req{};
  req.nature = SET_DB_SERVER_INFO;
  struct stat st;
  int inode = stat(tag_file, &st) == 0 ? static_cast<int>(st.st_ino) : 0;
  int ret = send_request(sock, req);
  if (ret == 0)
    ret = qn_send_null_string(sock, qn_universe_dir());
  if (ret == 0)
    ret = qn_send_null_string(sock, addrs);
  if (ret == 0)
    ret = qn_send_num(sock, NUMERIC_RESPONSE, server_port);
  if (ret == 0)
    ret = qn_send_num(sock, NUMERIC_RESPONSE, kid_port);
  if (ret == 0)
    ret = qn_send_num(sock, NUMERIC_RESPONSE, inode);
  std::string text;
  if (ret == 0)
    ret = prove_db_server(sock, Server_key, qn_universe_dir(), &text);
  if (!buffered) {
    flush_send_buffer();
    buffer_send_data_disable();
  }
  if (ret != 0 && ret != QN_PROOF_CLAIM_REFUSED && ret != QN_PROOF_NOT_ACCEPTED) {
    qn_check_ret("main", __LINE__, "lm_extra_info", ret);
    return ret;
  }
  if (ret == QN_PROOF_CLAIM_REFUSED) {
    eprintf("%s: %s\n", My_name, text.c_str());
  } else if (ret == QN_PROOF_NOT_ACCEPTED) {
    eprintf("%s: %s\n", My_name, text.c_str());
    eprintf("The login manager did not accept this server's proof of installation.\n");
  }
  return ret;
}

lm_call_limit::lm_call_limit(int seconds)
{
  if (Lm_call_depth++ == 0)
    limit_.emplace(seconds);
}

// A call that found the login manager down has spent its time on it: the
// loop serves its clients before it tries again.
lm_call_limit::~lm_call_limit()
{
  if (--Lm_call_depth == 0 && Pipe_error && Next_lm_try < time(nullptr) + Lm_retry_interval)
    Next_lm_try = time(nullptr) + Lm_retry_interval;
}

void remember_db_server_info(const char *addrs, int server_port, int kid_port, const char *tag_file)
{
  Told_addrs = addrs != nullptr ? addrs : "";
  Told_port = server_port;
  Told_kid_port = kid_port;
  Told_tag_file = tag_file != nullptr ? tag_file : "";
  Told = 1;
}

int reconnect_lm()
{
  lm_call_limit limit;
  disconnect_lm();
  char *host = nullptr;
  int port = 0;
  if (get_lm_info(&host, &port) != 0 || host == nullptr)
    return 0;
  char *reason = nullptr;
  int ret = connect_lm(My_name, host, port, &reason);
  free(reason);
  if (ret != 0 || lm_socket() <= 0)
    return 0;
  Announce_due = Told;
  eprintf("%s: Connection to the login manager re-established.\n", My_name);
  Pipe_error = 0;
  return 1;
}


int lm_watch_fd()
{
  int sock = lm_socket();
  return sock > 0 && !Pipe_error ? sock : -1;
}

void lm_readable(int sock)
{
  // A connection given up earlier in the same pass.
  if (sock != lm_socket())
    return;
  // Between the server's own requests the login manager sends nothing: the
  // socket turns readable when it closes, or with bytes that would put the
  // next answer out of step.
  char byte;
  ssize_t n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return;
  if (n > 0)
    eprintf("%s: The login manager sent what was not asked for; connecting to it again.\n", My_name);
  else
    eprintf("%s: The connection to the login manager was lost.\n", My_name);
  disconnect_lm();
  Pipe_error = 1;
  Next_lm_try = 0;
}

int keep_lm_registration(int seconds)
{
  if (lm_socket() > 0 && !Pipe_error)
    return seconds;
  time_t now = time(nullptr);
  if (now >= Next_lm_try) {
    // A login manager that takes connections and never answers would
    // otherwise hold the server for most of every interval.
    lm_call_limit limit(QN_LM_RETRY_SECONDS);
    const bool back = reconnect_lm();
    // The loop's wait hook: nothing more is asked of the login manager in
    // this pass, so the announcement goes now and the loop greets the
    // check that follows.
    if (back)
      announce_if_due();
    now = time(nullptr);
    Next_lm_try = now + Lm_retry_interval;
    if (back)
      return seconds;
  }
  long left = static_cast<long>(Next_lm_try - now);
  return left < seconds ? static_cast<int>(left) : seconds;
}

void pipe_catcher(int sig)
{
  signal(sig, pipe_catcher);
  Pipe_error = 1;
}

namespace {

int probe_lm()
{
  if (Pipe_error || lm_socket() <= 0)
    return 0;
  lm_call_limit limit;
  struct sigaction old, sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = pipe_catcher;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, &old);
  int up = 1;
  request_t req{};
  req.nature = HOW_MANY_OTHER_CLIENTS;
  int sock = lm_socket();
  if (send_request(sock, req) != 0 || flush_send_buffer() != 0) {
    eprintf("Error in lm_is_up() - send_all()\n");
    up = 0;
    Pipe_error = 1;
  }
  if (up && !Pipe_error) {
    info_type_t nature;
    int32_t num;
    if (qn_recv_num(sock, &nature, &num) != 0) {
      eprintf("Error in lm_is_up() - qn_recv_num()\n");
      up = 0;
      Pipe_error = 1;
    }
  }
  sigaction(SIGPIPE, &old, nullptr);
  return up && !Pipe_error ? 1 : 0;
}

} // namespace

// A broken connection to the login manager is opened again once before the
// probe gives up, so one lost connection does not refuse clients until
// restart.
int lm_is_up()
{
  lm_call_limit limit;
  if (probe_lm())
    return 1;
  return reconnect_lm() && probe_lm() ? 1 : 0;
}

int register_client_id(const char *text)
{
  lm_call_limit limit;
  if (!lm_is_up()) {
    eprintf("The login manager no longer communicates with the database server.\n");
    eprintf("No new client can be registered.\n");
    eprintf("Please contact your Quarn administrator.\n");
    return 0;
  }
  // A failed exchange leaves the connection out of step: the login manager
  // counts as down until it is reached again.
  int sock = lm_socket();
  request_t req{};
  req.nature = IDENTIFY;
  if (send_request(sock, req) != 0) {
    eprintf("Error in IDENTIFY\n");
    Pipe_error = 1;
    return 0;
  }
  if (qn_send_string(sock, text) != 0) {
    eprintf("Error in %s() - qn_send_string()\n", "register_client_id");
    Pipe_error = 1;
    return 0;
  }
  info_type_t nature;
  int32_t num = 0;
  if (qn_recv_num(sock, &nature, &num) != 0) {
    eprintf("Error in %s() - qn_recv_num()\n", "register_client_id");
    Pipe_error = 1;
    return 0;
  }
  announce_if_due();
  return num > 0 ? num : 0;
}

void de_register_client(const char *identity)
{
  if (identity == nullptr)
    return;
  dprintf("De-registering %s\n", identity);
  if (identity_words(identity, 3).size() < 3) {
    eprintf("Bad program name (NULL) passed to %s() [%s].\n", "de_register_client", identity);
    return;
  }
  int sock = lm_socket();
  if (sock <= 0)
    return;
  lm_call_limit limit;
  request_t req{};
  req.nature = DE_REGISTER;
  if (send_request(sock, req) != 0) {
    eprintf("Error in DE_REGISTER [%s]\n", identity);
    Pipe_error = 1;
    return;
  }
  if (qn_send_string(sock, identity) != 0 || flush_send_buffer() != 0) {
    eprintf("Error in %s() - qn_send_string() [%s]\n", "de_register_client", identity);
    Pipe_error = 1;
  }
}

namespace {

// Whether the peer closed the connection: its end of file is waiting.
bool peer_closed(int sock)
{
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, 0) != 1)
    return false;
  char byte;
  ssize_t n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace

// Without a connection the library's functions find none and answer so.
void lm_ready()
{
  int sock = lm_socket();
  if (sock > 0 && !Pipe_error && !peer_closed(sock))
    return;
  reconnect_lm();
}

bool lm_transfer_failure(int result)
{
  return (result >= QN_SEND_FAILED && result <= QN_ZERO_RECV) || result == QN_WAIT_LIMIT_PASSED;
}

// A transfer failure, a login manager that held an answer past the wait
// limit included, leaves the login-manager connection out of step: the next
// relay opens it again.
int lm_relayed(int result)
{
  if (lm_transfer_failure(result))
    Pipe_error = 1;
  return result;
}

int relay_user_group(const char *user, char **group)
{
  return lm_relay([&] { return qn_user_group(user, group); });
}
