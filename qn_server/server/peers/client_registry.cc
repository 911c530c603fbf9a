// Client registration: checking an identity, admitting the server's own
// helpers without asking anybody, registering every other client with the
// login manager and removing it again, and the client lists.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "installation_key.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_server.h"
#include "server_startup.h"
#include "sock_transfer.h"

int Pipe_error = 0;

namespace {

const char *const Unregistered_programs[] = {
  "qn_vcsd", "DururUvoz", "QuarnGroupServerAgent", "RovadOrServerAgent", "QuarnGroupServerKidAgent",
};

// Identities and registration texts are parsed in buffers of this size.
const size_t Id_buffer = 1024;

const char Update_tail[] = "Please update your Quarn installation on ALL platforms.";

std::vector<std::string> tokens(const char *text, size_t max)
{
  std::vector<std::string> out;
  const char *p = text;
  while (*p != '\0' && out.size() < max) {
    while (*p == ' ')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ')
      p++;
    out.emplace_back(start, static_cast<size_t>(p - start));
  }
  return out;
}

void refuse(const char *identity, const std::string &text)
{
  eprintf("%s\n%s\n", identity, text.c_str());
  append_error_string(text.c_str());
}

// The address list and ports told to the login manager, to tell a new
// login-manager connection again.
std::string Told_addrs;
int Told_port = 0;
int Told_kid_port = 0;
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
  const int ret = send_db_server_info(Told_addrs.c_str(), Told_port, Told_kid_port, Tag_filename);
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

void remember_db_server_info(const char *addrs, int server_port, int kid_port)
{
  Told_addrs = addrs != nullptr ? addrs : "";
  Told_port = server_port;
  Told_kid_port = kid_port;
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

char *register_client(int sock, const char *server_name, int *number, int *how, int web_login)
{
  clear_error_strings();
  *number = 0;
  *how = QN_ID_NONE;
  char *identity = nullptr;
  int ret = qn_recv_string(sock, &identity);
  if (ret != 0) {
    free(identity);
    char text[128];
    snprintf(text, sizeof text, "register_client(): Error receiving the identity, ret=%d\n", ret);
    eprintf("register_client(): Error receiving the identity, ret=%d\n", ret);
    append_error_string(text);
    return nullptr;
  }
  if (strlen(identity) >= Id_buffer) {
    refuse("(identity not shown)", "The identity passed to register_client() is too long.\n"
                                   "At most 1023 characters are allowed.");
    free(identity);
    return nullptr;
  }
  std::vector<std::string> tok = tokens(identity, 5);
  if (tok.size() < 3) {
    refuse(identity, "Bad program name passed to register_client().\n"
                     "This usually means that an invalid application\n"
                     "attempted to connect to the server.");
    free(identity);
    return nullptr;
  }
  if (tok.size() < 5) {
    refuse(identity, std::string("No version passed to register_client()\n"
                                 "This usually means that an invalid version\n"
                                 "of a client application is attempting to\n"
                                 "connect to the server.\n") +
                         Update_tail);
    free(identity);
    return nullptr;
  }
  if (tok[4] != QN_PROTOCOL_VERSION) {
    refuse(identity, "Version mismatch - Server = " QN_PROTOCOL_VERSION ", Client = " + tok[4] + "\n" + Update_tail);
    free(identity);
    return nullptr;
  }
  for (const char *prog : Unregistered_programs) {
    if (tok[2] != prog)
      continue;
    // The server's own helpers and monitor run on this host under its
    // account (or root); from elsewhere, or under another account, the name
    // buys nothing and the identity is checked as any other.
    if (!web_login && peer_is_privileged(sock)) {
      *number = 1;
      *how = QN_ID_ADMITTED;
      snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
      return identity;
    }
    break;
  }
  if (web_login && !peer_from_web_host(sock)) {
    refuse(identity, "A web session is opened only for the web program of the server's host or of a host of "
                     "QUARN_WEB_HOSTS.");
    free(identity);
    return nullptr;
  }
  if (std::string why = identity_user_refusal(sock, tok[1].c_str(), web_login != 0, tok[2].c_str()); !why.empty()) {
    refuse(identity, why);
    free(identity);
    return nullptr;
  }
  if (Admin_mode) {
    std::string text = "The database server is in Admin Mode.  " + tok[1] + " is not allowed to connect.";
    eprintf("%s\n", text.c_str());
    append_error_string(text.c_str());
    free(identity);
    return nullptr;
  }
  // A client back from a temporary disconnection takes over the
  // registration its entry kept.
  if (int kept = check_z_table_entry(identity); kept > 0) {
    *number = kept;
    *how = QN_ID_REGISTERED;
    snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
    return identity;
  }
  std::string reg = std::string(identity) + " " + std::to_string(sock) + " " + (server_name ? server_name : "");
  if (reg.size() >= Id_buffer) {
    refuse(identity, "The identity passed to register_client() is too long.\n"
                     "At most 1023 characters are allowed.");
    free(identity);
    return nullptr;
  }
  int num = register_client_id(reg.c_str());
  if (num <= 0) {
    std::string text = "The login manager refused the registration of this client.\n";
    eprintf("%s\n%s", identity, text.c_str());
    append_error_string(text.c_str());
    free(identity);
    return nullptr;
  }
  *number = num;
  *how = QN_ID_REGISTERED;
  snprintf(Connection[sock].proved_user, sizeof Connection[sock].proved_user, "%s", tok[1].c_str());
  return identity;
}

void de_register_client(const char *identity)
{
  if (identity == nullptr)
    return;
  dprintf("De-registering %s\n", identity);
  if (tokens(identity, 3).size() < 3) {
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

bool listed_active(const connection_t &c)
{
  return c.connected && c.id_string != nullptr && c.vcsd_port == 0 && !c.z_connection;
}

} // namespace

void count_clients(int *active, int *inactive)
{
  int a = 0;
  for (int i = 0; i < Max_files_open; i++)
    if (listed_active(Connection[i]))
      a++;
  *active = a + get_num_web_session_clients(1);
  *inactive = get_num_web_session_clients(0);
  dprintf("count_clients: active [%d] inactive vk [%d]\n", *active, *inactive);
}

void free_clients(char **array)
{
  if (array == nullptr)
    return;
  for (char **p = array; *p != nullptr; p++)
    free(*p);
  free(array);
}

int give_clients(int sock)
{
  int active = 0, inactive = 0;
  count_clients(&active, &inactive);
  char **lists[3];
  // Connections first, then the registered web sessions.
  char **sessions = get_web_session_clients(1);
  lists[0] = static_cast<char **>(qn_calloc(active + 1, sizeof(char *)));
  int n = 0;
  for (int i = 0; i < Max_files_open && n < active; i++)
    if (listed_active(Connection[i]))
      lists[0][n++] = qn_strdup(Connection[i].id_string);
  for (char **p = sessions; *p != nullptr && n < active; p++)
    lists[0][n++] = qn_strdup(*p);
  free_clients(sessions);
  lists[1] = get_disconnected_clients();
  lists[2] = get_web_session_clients(0);
  int ret = 0;
  for (char **list : lists) {
    if (ret == 0) {
      ret = qn_send_string_array(sock, list);
      if (ret != 0) {
        qn_check_ret("client_registry", __LINE__, "give_clients", ret);
      }
    }
    free_clients(list);
  }
  return ret;
}

void id_string_val(const char *identity, char *host, char *user, char *prog, int *pid)
{
  host[0] = user[0] = prog[0] = '\0';
  *pid = -1;
  if (identity == nullptr)
    return;
  std::vector<std::string> tok = tokens(identity, 4);
  char *outs[] = {host, user, prog};
  for (size_t i = 0; i < 3 && i < tok.size(); i++)
    snprintf(outs[i], Id_buffer, "%s", tok[i].c_str());
  if (tok.size() >= 4)
    *pid = atoi(tok[3].c_str());
}
